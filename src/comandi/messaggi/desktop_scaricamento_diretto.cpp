#include <string_view>

#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "media/registro_media.hpp"
#include "nucleo/client_aperto.hpp"
#include "nucleo/nucleo.hpp"
#include "qv/client/facciata/salva_con_nome.hpp"
#include "qv/varco/oggetto.hpp"

namespace qv::desktop::comandi {
namespace {

// The page's name for how a fetch from the sender's PC ended.
std::string_view outcome_name(std::uint8_t esito) {
  using namespace client::esito_diretto;
  switch (esito) {
    case kFinito: return "completo";
    case kNessunaRisposta: return "nessuna_risposta";
    case kNonAperto: return "mai_aperto";
    case kInterrotto: return "interrotto";
    case kFuoriTempo: return "fuori_tempo";
    default: return "connessione";
  }
}

}  // namespace

// How far the fetch of a one-to-one file straight from its sender's PC got, for the page to show
// while the file is saved and after; null when none began in this run.
protocol::json::Value desktop_scaricamento_diretto(const Contesto& c, argomenti::desktop_scaricamento_diretto a) {
  const auto* nucleo = c.applicazione.stati.trova<Nucleo>();
  if (nucleo == nullptr) return error_reply("nessuna cartella dei dati");
  auto voce = registro_media_entry(a.registro, a.id, nucleo->piattaforma.orologio->unix_ms());
  if (!voce || voce->tipo.genere != GenereDiVoce::Allegato) return ok_reply(protocol::json::Value{});
  auto aperto = open_facade_client(*nucleo);
  if (!aperto) return ok_reply(protocol::json::Value{});
  const auto scaricamento = client::direct_fetch_of_row(aperto->client, static_cast<std::int64_t>(voce->tipo.carico));
  if (!scaricamento) return ok_reply(protocol::json::Value{});
  varco::Oggetto vista;
  vista.u64("pezzi_totali", scaricamento->total_pieces).u64("pezzi_qui", scaricamento->pieces_here);
  if (scaricamento->outcome) {
    vista.text("esito", outcome_name(*scaricamento->outcome));
  } else {
    vista.null("esito");
  }
  return ok_reply(std::move(vista).value());
}

}  // namespace qv::desktop::comandi
