/*
 * Lists the uploads in progress as the facade reports them, with the phase spelled as the page's
 * name for it.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/allegati.hpp"
#include "qv/varco/viste_impostazioni.hpp"

namespace qv::desktop::comandi {
namespace {

std::string_view phase_name(client::Fase fase) {
  switch (fase) {
    case client::Fase::prepara: return "prepara";
    case client::Fase::carica: return "carica";
    case client::Fase::riprova: return "riprova";
    case client::Fase::in_coda: return "in_coda";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so compilers can
  // warn when a new phase lacks a name.
  return "prepara";
}

}  // namespace

protocol::json::Value qv_client_caricamenti_in_corso(const Contesto&, argomenti::qv_client_caricamenti_in_corso a) {
  return varco::reply_json_transfers(run_client_body(a.nucleo, [](qv::client::Client& client) -> Esito<std::vector<varco::TransferItem>> {
    std::vector<varco::TransferItem> voci;
    for (auto& t : client::caricamenti_in_corso(client)) {
      // Values are matched by position: their order must follow the fields of TransferItem.
      voci.push_back({t.chiave, std::move(t.filename), std::move(t.mime), std::move(t.destinazione), t.gruppo, t.byte_mandati,
                      t.byte_totali, std::string(phase_name(t.fase)), t.tentativo});
    }
    return voci;
  }));
}

}  // namespace qv::desktop::comandi
