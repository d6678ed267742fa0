#include "nucleo/client_aperto.hpp"
#include "comandi/risposte.hpp"
#include "comandi/tabella.hpp"
#include "custodia/file_di_custodia.hpp"
#include "nucleo/nucleo.hpp"
#include "qv/client/client.hpp"

namespace qv::desktop::comandi {

// The file outlives the store that the detachment wiped, so it answers first, even while the
// core is not ready.
protocol::json::Value qv_client_staccato(const Contesto&, argomenti::qv_client_staccato a) {
  if (auto ms = read_staccato_time(a.nucleo.percorsi, [&](std::string_view riga) { a.nucleo.log(riga); })) {
    return ok_reply(protocol::json::Value{*ms});
  }
  auto aperto = open_facade_client(a.nucleo);
  if (!aperto) return guaio_reply(aperto.error());
  auto letto = qv::client::read_staccato(aperto->client);
  if (!letto) return guaio_reply(guaio_from_client_error(letto.error()));
  return ok_reply(*letto ? protocol::json::Value{**letto} : protocol::json::Value{});
}

}  // namespace qv::desktop::comandi
