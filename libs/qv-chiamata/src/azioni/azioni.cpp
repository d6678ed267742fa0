/*
 * Translates between the records the call logic works with and the plain words the call window
 * understands. Outward, an effect becomes an `AzioneMedia`: a word in `cosa` plus the few fields
 * that effect needs, or nothing when the effect is not in the list of media work. Inward, a
 * button's word is looked up in a fixed table and gives the event to feed back, or an error naming
 * the unknown word. Nothing is kept between calls except that constant table, so the two
 * directions can be used in any order.
 */
#include "qv/chiamata/azioni/azioni.hpp"

#include <array>
#include <utility>

#include "qv/crypto/ciascuno.hpp"

namespace qv::chiamata {

namespace {

// Base of the actions aimed at one connection. Actions built directly with `azione_media_semplice`
// leave `conn` as a fresh record has it, since they concern the whole call or its window.
AzioneMedia sul_conn(std::string cosa, std::uint64_t conn) {
  auto a = azione_media_semplice(std::move(cosa));
  a.conn = conn;
  return a;
}

// For effects that carry a wanted state, not a toggle: `acceso` says how things must stand
// afterwards, so the receiver need not know the previous state.
AzioneMedia interruttore(std::string cosa, std::uint64_t conn, bool acceso) {
  auto a = sul_conn(std::move(cosa), conn);
  a.acceso = acceso;
  return a;
}

}  // namespace

AzioneMedia azione_media_semplice(std::string cosa) {
  AzioneMedia a;
  a.cosa = std::move(cosa);
  return a;
}

// The generic lambda at the end catches each effect kind without a case of its own and yields
// nothing. A new kind of effect therefore compiles without being added here, and then produces no
// action.
std::optional<AzioneMedia> azione_media_da_effetto(const EffettoDellaChiamata& effetto) {
  using R = std::optional<AzioneMedia>;
  return std::visit(
      Ciascuno{
          [](const effetto::Altrove& e) -> R {
            // Two outcomes share one effect: `RispostoAltrove` gives "risposto-altrove", and any
            // other value of `come` gives "rifiutato-altrove".
            return azione_media_semplice(e.come == UltimaFine::RispostoAltrove ? "risposto-altrove"
                                                                               : "rifiutato-altrove");
          },
          [](const effetto::Presenta&) -> R { return azione_media_semplice("presenta"); },
          [](const effetto::ChiudiFinestra&) -> R { return azione_media_semplice("chiudi-finestra"); },
          [](const effetto::AudioDellaChiamata& e) -> R {
            auto a = azione_media_semplice("audio");
            a.acceso = e.acceso;
            a.altoparlante = e.altoparlante;
            return a;
          },
          [](const effetto::Costruisci& e) -> R {
            auto a = sul_conn("costruisci", e.conn);
            a.video = e.video;
            return a;
          },
          [](const effetto::Offri& e) -> R {
            auto a = sul_conn("offri", e.conn);
            // The operation number goes out with the request so that the report of the finished
            // offer can name it and be paired with the operation still waiting.
            a.op = e.op;
            a.riannodo = e.riannodo;
            return a;
          },
          [](const effetto::ApplicaOfferta& e) -> R {
            auto a = sul_conn("applica-offerta", e.conn);
            a.op = e.op;
            a.sdp = e.sdp;
            return a;
          },
          [](const effetto::RispondiAllOfferta& e) -> R {
            auto a = sul_conn("rispondi", e.conn);
            a.op = e.op;
            // Written only when true. An ordinary answer leaves the field as a fresh action has
            // it, whereas "offri" above writes the flag either way.
            if (e.riannodo) a.riannodo = true;
            return a;
          },
          [](const effetto::ApplicaRisposta& e) -> R {
            auto a = sul_conn("applica-risposta", e.conn);
            // No operation number travels here, unlike with an offer: the report on an applied
            // answer is matched by its connection.
            a.sdp = e.sdp;
            return a;
          },
          [](const effetto::AggiungiCandidato& e) -> R {
            auto a = sul_conn("aggiungi-candidato", e.conn);
            a.candidato = e.candidato;
            return a;
          },
          [](const effetto::Microfono& e) -> R { return interruttore("microfono", e.conn, e.acceso); },
          [](const effetto::MotoreAudio& e) -> R { return interruttore("motore-audio", e.conn, e.acceso); },
          [](const effetto::CambiaServer& e) -> R { return sul_conn("cambia-server", e.conn); },
          [](const effetto::AggiungiRelay& e) -> R { return sul_conn("aggiungi-relay", e.conn); },
          [](const effetto::TracciaVideo& e) -> R { return interruttore("traccia-video", e.conn, e.acceso); },
          [](const effetto::AvviaCattura& e) -> R {
            auto a = sul_conn("avvia-cattura", e.conn);
            a.frontale = e.frontale;
            return a;
          },
          [](const effetto::FermaCattura& e) -> R { return sul_conn("ferma-cattura", e.conn); },
          [](const effetto::GiraTelecamera& e) -> R {
            auto a = sul_conn("gira-telecamera", e.conn);
            a.frontale = e.frontale;
            return a;
          },
          [](const effetto::ChiediMisura& e) -> R { return sul_conn("misura", e.conn); },
          [](const effetto::ChiudiConnessione& e) -> R { return sul_conn("chiudi-connessione", e.conn); },
          [](const effetto::Velo& e) -> R {
            auto a = azione_media_semplice("velo");
            a.acceso = e.acceso;
            return a;
          },
          [](const effetto::ChiediSchermo& e) -> R {
            auto a = azione_media_semplice("chiedi-schermo");
            a.audio = e.audio;
            return a;
          },
          [](const effetto::AggiungiSchermo& e) -> R {
            auto a = sul_conn("aggiungi-schermo", e.conn);
            a.op = e.op;
            return a;
          },
          [](const effetto::AnnullaOfferta& e) -> R { return sul_conn("annulla-offerta", e.conn); },
          [](const effetto::MandaSchermo& e) -> R { return sul_conn("manda-schermo", e.conn); },
          [](const effetto::TogliSchermo& e) -> R { return sul_conn("togli-schermo", e.conn); },
          [](const effetto::MostraSchermoRemoto& e) -> R {
            auto a = sul_conn("mostra-schermo-remoto", e.conn);
            a.mid = e.mid;
            return a;
          },
          [](const effetto::NascondiSchermoRemoto& e) -> R { return sul_conn("nascondi-schermo-remoto", e.conn); },
          [](const effetto::FermaCatturaSchermo&) -> R { return azione_media_semplice("ferma-cattura-schermo"); },
          [](const effetto::RinegoziaLaTelecamera& e) -> R {
            auto a = sul_conn("rinegozia", e.conn);
            a.op = e.op;
            return a;
          },
          [](const auto&) -> R { return std::nullopt; },
      },
      effetto);
}

std::expected<EventoDellaChiamata, ChiamataError> azione_da_testo(std::string_view cosa) {
  // Built once, on the first call. In `CondividiSchermo` the first flag asks for audio and the
  // second for protection, so the word ending in "-protetto" gives {false, true}. The array's size
  // must follow the number of rows: a larger one would add entries with an empty name, a smaller
  // one does not compile.
  static const std::array<std::pair<std::string_view, EventoDellaChiamata>, 15> kAzioni = {{
      {"rispondi", evento::Rispondi{false}},
      {"rispondi-con-la-telecamera", evento::Rispondi{true}},
      {"rifiuta", evento::RifiutaChiamata{}},
      {"riattacca", evento::Riattacca{}},
      {"muto", evento::Muto{}},
      {"video", evento::CambiaVideo{}},
      {"gira", evento::Gira{}},
      {"altoparlante", evento::Altoparlante{}},
      {"dietro", evento::DietroDavanti{false}},
      {"davanti", evento::DietroDavanti{true}},
      {"condividi-schermo", evento::CondividiSchermo{false, false}},
      {"condividi-schermo-protetto", evento::CondividiSchermo{false, true}},
      {"condividi-schermo-con-audio", evento::CondividiSchermo{true, false}},
      {"condividi-schermo-protetto-con-audio", evento::CondividiSchermo{true, true}},
      {"ferma-schermo", evento::FermaSchermo{}},
  }};
  // Whole words are compared, case included, so "rispondi" cannot pick the row of
  // "rispondi-con-la-telecamera". The event is returned as a copy and the table stays unchanged.
  for (const auto& [nome, evento] : kAzioni)
    if (nome == cosa) return evento;
  return std::unexpected(ChiamataError::azione_sconosciuta(std::string(cosa)));
}

}  // namespace qv::chiamata
