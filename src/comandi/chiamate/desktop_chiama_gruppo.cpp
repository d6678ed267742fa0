#include <string>

#include "chiamate/chiamata_di_gruppo.hpp"
#include "chiamate/chiamate.hpp"
#include "comandi/tabella.hpp"
#include "nucleo/domande.hpp"
#include "nucleo/client_aperto.hpp"
#include "nucleo/nucleo.hpp"
#include "qv/varco/guaio.hpp"

namespace qv::desktop::comandi {

// True when the group call became the current one. A group this PC does not know, or a closed
// core, still starts with no names: the mesh decides.
protocol::json::Value desktop_chiama_gruppo(const Contesto&, argomenti::desktop_chiama_gruppo a) {
  chiamate::EtichetteDelGruppo etichette;
  if (auto aperto = open_facade_client(a.nucleo)) etichette = chiamate::labels_in_group(aperto->client, a.group_id);
  auto contesto = chiamate::group_context_of(a.group_id, group_call_roster(a.nucleo, a.group_id), etichette);
  return varco::reply_json_bool(chiamate::avvia_chiamata_di_gruppo(
      a.chiamate, std::move(contesto), a.video, [&](std::string riga) { a.nucleo.log(riga); }));
}

}  // namespace qv::desktop::comandi
