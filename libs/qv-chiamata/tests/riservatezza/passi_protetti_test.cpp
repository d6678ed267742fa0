// The guard around the one-to-one reducer, as the router applies it: window reports masked
// before they step the reducer, local candidates prepared, media actions filtered. Over
// generated sequences, no signal for the peer names an address of ours unless it was masked
// while the connection could reveal it, and no remote candidate reaches the window early.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <set>

#include "qv/chiamata/riservatezza/riservatezza.hpp"
#include "qv/chiamata/schermo/messaggio_schermo.hpp"
#include "qv/protocol/json.hpp"
#include "qv/regole/ice/ice.hpp"
#include "riduttore/banco.hpp"
#include "riservatezza/indirizzi.hpp"

namespace qv::chiamata::prova {
namespace {

// Runs the one-to-one bench and the guard together. Random events enter through fai, which steps
// the reducer and at once checks what goes to the peer and what goes to the window. Callers use
// inizia first, then passo_a_caso as often as they like.
class Instradatore {
 public:
  explicit Instradatore(std::uint64_t seme) : caso_(seme) {}

  void passo_a_caso() {
    // Both are read before the event, so a report is masked and recorded under the same connection
    // and phase.
    auto conn = b_.conn();
    bool attiva = b_.stato().attiva();
    switch (caso_() % 16) {
      case 0: {
        auto testo = candidato_json(candidato_a_caso(caso_));
        if (auto fuori = t_.prepara_candidato_locale(conn, testo, attiva)) {
          // Recorded before the step, since fai compares the outgoing signal with leciti_ straight
          // away.
          ricorda(conn, attiva, *fuori);
          fai(evento::CandidatoLocale{*fuori, conn});
        }
        break;
      }
      case 1: rapporto(evento::OffertaPronta{sdp_a_caso(caso_), conn, b_.ultimo_op()}); break;
      case 2: rapporto(evento::RispostaPronta{sdp_a_caso(caso_), conn, b_.ultimo_op()}); break;
      // The reports answer the bench's latest operation. If that was of another kind, the reducer
      // gets a report it did not ask for, which the checks must withstand as well.
      case 3: rapporto(evento::OffertaSchermoPronta{sdp_a_caso(caso_), "s", conn, b_.ultimo_op()}); break;
      case 4: fai(b_.dal_pari(SegnaleChiamata::Risposta, offerta_di_prova(false, 'B'))); break;
      case 5: fai(b_.dal_pari(SegnaleChiamata::Candidato, candidato_json(candidato_a_caso(caso_)))); break;
      case 6: fai(b_.dal_pari(SegnaleChiamata::Accettata, "")); break;
      case 7: fai(evento::OffertaApplicata{conn, b_.ultimo_op(), caso_() % 4 != 0}); break;
      case 8: fai(evento::RispostaApplicata{conn, caso_() % 4 != 0}); break;
      case 9: fai(evento::StatoIce{conn, static_cast<StatoIceDellaFinestra>(caso_() % 4)}); break;
      case 10: {
        // Both policy flags are random, so a connection can go from direct to relay only and back
        // within one call.
        auto politica = t_.imposta_politica(conn, caso_() % 2, caso_() % 2);
        if (politica.avvisa_via_diretta) fai(evento::AlVerde{conn});
        break;
      }
      case 11:
        for (auto& [c, testo] : t_.rilascia_candidati_locali()) {
          // A released candidate is prepared again under the policy of this moment and may come
          // back empty, in which case it is not sent. The phase is read again each time because
          // fai may have changed it.
          if (auto fuori = t_.prepara_candidato_locale(c, testo, b_.stato().attiva())) {
            ricorda(c, b_.stato().attiva(), *fuori);
            fai(evento::CandidatoLocale{*fuori, c});
          }
        }
        break;
      case 12:
        if (!b_.stato().sveglie.empty()) {
          // Any pending timer may fire, not just the oldest, with 1000 passed on to the bench as
          // the time step.
          const auto& s = b_.stato().sveglie[caso_() % b_.stato().sveglie.size()];
          fai(evento::SvegliaScaduta{s.id}, 1000);
        }
        break;
      case 13: fai(evento::Rispondi{caso_() % 2 == 0}); break;
      case 14:
        // The last argument takes three values, "uf0" to "uf2", so that in one call both repeated
        // and changed offers arrive.
        fai(b_.dal_pari(SegnaleChiamata::Proposta, offerta_di_prova(false, 'A', "uf" + std::to_string(caso_() % 3))));
        break;
      case 15:
        fai(evento::CondividiSchermo{});
        fai(evento::SchermoPronto{});
        break;
    }
    // Once the reducer is idle again the guard forgets its connections before the next call
    // begins, so no old entry decides for a new one.
    if (b_.stato().fase == Fase::Libera) {
      t_.svuota_connessioni();
      inizia();
    }
  }

  // Begins as caller or as called, by a coin toss. The peer then says it can take a shared screen,
  // so that the screen cases have something to act on.
  void inizia() {
    b_.con_server_freschi();
    fai(evento::SoVedereLoSchermo{true});
    if (caso_() % 2) {
      fai(evento::Chiama{kCallId, kPari, kChiave, true, false, caso_() % 2 == 0});
    } else {
      fai(b_.dal_pari(SegnaleChiamata::Proposta, offerta_di_prova()));
    }
    fai(b_.dal_pari(SegnaleChiamata::Schermo, R"({"v":1,"capace":true})"));
  }

 private:
  template <class E>
  void rapporto(E e) {
    EventoDellaChiamata evento = std::move(e);
    bool attiva = b_.stato().attiva();
    // Masks the event in place, so the visit below records the text as the reducer will see it and
    // not as it was generated.
    t_.maschera_rapporto_della_finestra(evento, attiva);
    std::visit(
        [&](const auto& r) {
          if constexpr (requires { r.sdp; }) {
            if (r.sdp) ricorda(r.conn, attiva, *r.sdp);
          }
        },
        evento);
    fai(std::move(evento));
  }

  void ricorda(std::uint64_t conn, bool attiva, const std::string& testo) {
    const auto* v = t_.voce(conn);
    // Records the text only under a known policy that allows direct paths, during an active call.
    // In any other state a text with our address is left out, and sending it fails in
    // verso_il_pari.
    if (v && attiva && v->politica_nota && !v->solo_relay) leciti_.insert(testo);
  }

  // Steps the reducer, sorts its effects into media actions and signals, and checks each kind. All
  // events go through here, so none escapes the checks.
  void fai(EventoDellaChiamata evento, std::uint64_t dopo = 0) {
    b_.fai(std::move(evento), dopo);
    std::vector<AzioneMedia> azioni;
    for (const auto& e : b_.effetti()) {
      if (auto a = azione_media_da_effetto(e)) azioni.push_back(std::move(*a));
      if (const auto* s = std::get_if<effetto::Segnale>(&e)) verso_il_pari(*s);
      // Signals that want a receipt wrap a plain one; they reach the peer too and are held to the
      // same rule.
      if (const auto* s = std::get_if<effetto::SegnaleConRicevuta>(&e)) verso_il_pari(s->segnale);
    }
    bool attiva = b_.stato().attiva();
    for (const auto& a : t_.filtra_azioni_media(std::move(azioni), attiva)) {
      if (!a.conn) continue;
      const auto* v = t_.voce(*a.conn);
      // True when there is no entry, when the connection is still relay only, or when an active
      // call has a known policy that allows direct paths. Otherwise remote candidates must not be
      // in what the filter lets through.
      bool ammessi = !v || v->ancora_solo_relay || (attiva && v->politica_nota && !v->solo_relay);
      if (ammessi) continue;
      if (a.candidato) {
        EXPECT_TRUE(riga(*a.candidato).empty()) << *a.candidato;
      }
      if (a.sdp) {
        // The description itself may pass, but with its candidate lines taken out.
        EXPECT_TRUE(regole::extract_sdp_candidates(*a.sdp).empty());
      }
    }
  }

  // Gives the "sdp" string of a candidate's JSON, or an empty one if the text does not parse or
  // has no such string.
  static std::string riga(const std::string& testo) {
    auto v = protocol::json::parse_value(testo);
    if (!v) return {};
    if (const auto* o = v->get_if<protocol::json::Value::Object>())
      for (const auto& m : *o)
        if (const auto* s = m.value.get_if<std::string>(); s && m.key == "sdp") return *s;
    return {};
  }

  void verso_il_pari(const effetto::Segnale& s) {
    std::vector<std::string> testi;
    switch (s.tipo) {
      case SegnaleChiamata::Proposta:
      case SegnaleChiamata::Risposta: testi.push_back(s.payload); break;
      case SegnaleChiamata::Candidato:
        // The address is looked for in the inner line, the permission in the whole payload, as
        // recorded in case 0 and case 11.
        if (rivela_indirizzi(riga(s.payload))) {
          EXPECT_TRUE(leciti_.contains(s.payload)) << s.payload;
        }
        return;
      case SegnaleChiamata::Schermo:
        if (auto m = leggi_messaggio_schermo(s.payload)) {
          if (m->offerta) testi.push_back(*m->offerta);
          if (m->risposta) testi.push_back(*m->risposta);
        }
        break;
      // The other kinds of signal are not examined.
      default: return;
    }
    for (const auto& t : testi) {
      if (rivela_indirizzi(t)) {
        // The match is exact: a description changed after masking would no longer be found, even
        // if it was allowed.
        EXPECT_TRUE(leciti_.contains(t)) << t;
      }
    }
  }

  std::mt19937_64 caso_;
  Banco b_;
  RiservatezzaDelleConnessioni t_;
  // Grows over the whole run of a seed, across calls, and is never emptied.
  std::set<std::string> leciti_;
};

TEST(PassiProtetti, NoAddressOfOursLeavesThroughTheReducer) {
  std::uint64_t primo = 1;
  // Without QV_SEME the seeds are 1 to 100. With QV_SEME=37 they are 37 to 136, so a failing seed
  // can be run again first.
  if (const char* s = std::getenv("QV_SEME")) primo = std::strtoull(s, nullptr, 10);
  for (auto seme = primo; seme < primo + 100; ++seme) {
    SCOPED_TRACE(fmt::format("seme={}", seme));
    Instradatore r(seme);
    r.inizia();
    for (int i = 0; i < 120 && !::testing::Test::HasFailure(); ++i) r.passo_a_caso();
    // A failure ends the seeds too, so that the seed printed is the one that failed.
    if (::testing::Test::HasFailure()) {
      std::printf("seme che fallisce: %llu\n", static_cast<unsigned long long>(seme));
      break;
    }
  }
}

}  // namespace
}  // namespace qv::chiamata::prova
