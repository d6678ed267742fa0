/*
 * Builds the view of a chat's disappearing timer: the small clock, the strip announcing a change,
 * and the durations on offer. remember_chat_timer compares through `memoria` and gives the kind of
 * strip and the seconds to announce. The clock follows the seconds the page sent, the strip those
 * of that outcome.
 */
#include <algorithm>
#include <array>

#include "comandi/risposte.hpp"
#include "comandi/tabella.hpp"
#include "media/scomparsa.hpp"
#include "qv/varco/oggetto.hpp"

namespace qv::desktop::comandi {

namespace json = protocol::json;

namespace {

constexpr std::uint64_t kVitaDellaFasciaMs = 6'000;
// In seconds; whole_units turns them into 5 minuti, 1 ore, 1 giorni and 7 giorni.
constexpr std::array<std::uint32_t, 4> kOfferte{300, 3'600, 86'400, 604'800};

struct Fascia {
  std::string_view genere;
  std::string_view frase;
  std::string_view frase_di_gruppo;
};
// By kind 0 to 2; kind 3 has no strip.
constexpr std::array<Fascia, 3> kFasce{{{"accesa", "scadenza_avviso", "scadenza_gruppo_avviso"},
                                        {"spenta", "scadenza_spenta", "scadenza_gruppo_spenta"},
                                        {"confermata", "scadenza_accesa", "scadenza_gruppo_accesa"}}};

// Never 0 minutes.
varco::Oggetto& whole_units(varco::Oggetto& o, std::uint32_t secondi) {
  // Division drops the rest: 90 seconds give 1 minuti and 5,400 give 1 ore. Below 60 the quotient
  // is 0 and is raised to 1.
  if (secondi < 3'600) return o.u64("quanti", std::max<std::uint32_t>(1, secondi / 60)).text("unita", "minuti");
  if (secondi < 86'400) return o.u64("quanti", secondi / 3'600).text("unita", "ore");
  return o.u64("quanti", secondi / 86'400).text("unita", "giorni");
}

json::Value units_or_null(std::uint32_t secondi) {
  // Zero means no timer and must stop here, as whole_units would make it 1 minuti.
  if (secondi == 0) return json::Value{};
  varco::Oggetto o;
  return *std::move(whole_units(o, secondi)).take();
}

json::Value fading_banner_view(std::uint32_t secondi, std::uint8_t genere, std::uint32_t annunciati, bool lettore,
                               bool gruppo) {
  varco::Oggetto vista;
  vista.put("orologino", units_or_null(secondi));
  if (genere < kFasce.size()) {
    const auto& f = kFasce[genere];
    // The `spenta` strip announces no duration: 0 seconds, and so a null `durata`.
    if (genere == 1) annunciati = 0;
    varco::Oggetto fascia;
    fascia.text("genere", f.genere).u64("secondi", annunciati).text("frase", gruppo ? f.frase_di_gruppo : f.frase);
    fascia.put("durata", units_or_null(annunciati));
    vista.put("fascia", *std::move(fascia).take());
    // With a screen reader the strip gets no expiry; otherwise it gets 6,000 ms.
    vista.put("scade_ms", lettore ? json::Value{} : json::Value{kVitaDellaFasciaMs});
  } else {
    vista.put("fascia", json::Value{}).put("scade_ms", json::Value{});
  }
  json::Value::Array offerte;
  for (const auto s : kOfferte) {
    varco::Oggetto o;
    o.u64("secondi", s);
    offerte.push_back(*std::move(whole_units(o, s)).take());
  }
  vista.put("offerte", json::Value{std::move(offerte)});
  return *std::move(vista).take();
}

}  // namespace

// A change is looked at only while the chat is ready, in front, read and not covered, so that
// it is announced on the first call that can show it, and once.
protocol::json::Value desktop_fascia_scomparsa(const Contesto&, argomenti::desktop_fascia_scomparsa a) {
  // Kind 3 stays when the chat is not in view: the reply has the clock and the offers but a null
  // strip.
  EsitoDelRicordo esito{3, a.secondi};
  if (a.pronta && a.davanti && a.letta && !a.coperta) {
    esito = remember_chat_timer(a.memoria, a.gruppo ? TipoDiChat::Gruppo : TipoDiChat::Persona, a.peer, a.secondi);
    // A timer chosen here is confirmed rather than announced: kind 0, `accesa`, becomes 2,
    // `confermata`.
    if (esito.codice == 0 && a.scelta_qui) esito.codice = 2;
  }
  return ok_reply(fading_banner_view(a.secondi, esito.codice, esito.secondi, a.lettore_di_schermo, a.gruppo));
}

}  // namespace qv::desktop::comandi
