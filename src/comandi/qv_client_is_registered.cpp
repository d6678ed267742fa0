/*
 * Opens the engine and answers whether the client is registered; a failed opening is an error, not
 * a false.
 */
#include "comandi/comandi.hpp"
#include "comandi/motore.hpp"
#include "comandi/risposte.hpp"

namespace qv::desktop {

std::string qv_client_is_registered(const std::shared_ptr<Nucleo>& nucleo, std::string_view) {
  auto aperto = open_engine(*nucleo);
  if (!aperto) return reply_error(aperto.error());
  return reply_ok(qv::client::is_registered(aperto->motore) ? "true" : "false");
}

}  // namespace qv::desktop
