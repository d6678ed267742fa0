/*
 * Opens the engine and starts its session; a failure of either step is the error reply, and
 * success is a plain true.
 */
#include "comandi/comandi.hpp"
#include "comandi/motore.hpp"
#include "comandi/risposte.hpp"

namespace qv::desktop {

std::string qv_client_connect(const std::shared_ptr<Nucleo>& nucleo, std::string_view) {
  auto aperto = open_engine(*nucleo);
  if (!aperto) return reply_error(aperto.error());
  if (auto avviata = qv::client::start_session(aperto->motore); !avviata) return reply_error(guaio_of(avviata.error()));
  return reply_ok("true");
}

}  // namespace qv::desktop
