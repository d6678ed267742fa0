// The guard around the group-call mesh, as the router applies it: window reports masked and
// converted for the mesh, local candidates prepared, media actions filtered. Over generated
// sequences of members joining, leaving, offering and failing, no signal for a member names an
// address of ours unless it was masked while its connection could reveal it, and no remote
// candidate reaches the window early.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <set>

#include "maglia/banco_maglia.hpp"
#include "qv/chiamata/azioni/azioni.hpp"
#include "qv/chiamata/riservatezza/riservatezza.hpp"
#include "qv/chiamata/schermo/messaggio_schermo.hpp"
#include "qv/protocol/json.hpp"
#include "qv/regole/ice/ice.hpp"
#include "riservatezza/indirizzi.hpp"

namespace qv::chiamata::prova {
namespace {

const std::vector<std::string> kMembri = {kBruno, kCarla};

// Runs the mesh bench and the guard side by side. Reports from the window pass the guard before
// they step the mesh, and the effects of each step are checked inside passo, so a failure shows at
// the step that caused it.
class InstradatoreDiGruppo {
 public:
  explicit InstradatoreDiGruppo(std::uint64_t seme) : caso_(seme) {}

  // Starts a call as opener or as one who joins, by a coin toss. Pending authorizations are
  // granted between the stages, and both members are brought in before the random steps begin.
  void inizia() {
    passo(evento_maglia::SoVedereLoSchermo{true});
    b_.con_server_freschi();
    const bool apro = caso_() % 2;
    if (apro) {
      passo(evento_maglia::Apri{kGruppo, kChiamata, caso_() % 2 == 0});
    } else {
      passo(b_.avviso(kBruno, TipoDiAvviso::Inizio));
      concedi();
      passo(evento_maglia::Rispondi{caso_() % 2 == 0});
    }
    concedi();
    // Both members come in: to the opener by their notices, to the one who joined by offers.
    for (const auto& chi : kMembri) {
      if (apro) {
        passo(b_.avviso(chi, TipoDiAvviso::Entrato));
      } else {
        passo(b_.dal_membro(chi, SegnaleChiamata::Proposta, offerta_con_o("1")));
      }
    }
    concedi();
  }

  // One random event out of 17 kinds. The member, connection and operation are drawn before the
  // switch even if the case ignores them, so adding or moving a draw changes what every later step
  // of a seed does.
  void passo_a_caso() {
    const auto& chi = kMembri[caso_() % kMembri.size()];
    const auto conn = conn_a_caso();
    const auto [conn_op, op] = operazione_a_caso(conn);
    const bool attiva = in_chiamata();
    switch (caso_() % 17) {
      case 0: {
        auto testo = candidato_json(candidato_a_caso(caso_));
        if (auto fuori = t_.prepara_candidato_locale(conn, testo, attiva)) {
          // Has to come before the step: passo checks the outgoing signal at once, and a permitted
          // text not yet in leciti_ would count as a leak. When the guard hands nothing back,
          // neither line runs.
          ricorda(conn, attiva, *fuori);
          dalla_finestra(evento::CandidatoLocale{*fuori, conn});
        }
        break;
      }
      case 1: rapporto(evento::OffertaPronta{sdp_a_caso(caso_), conn_op, op}); break;
      case 2: rapporto(evento::RispostaPronta{sdp_a_caso(caso_), conn_op, op}); break;
      case 3: rapporto(evento::OffertaSchermoPronta{sdp_a_caso(caso_), "s", conn_op, b_.ultimo_op()}); break;
      case 4: passo(b_.dal_membro(chi, SegnaleChiamata::Risposta, offerta_con_o("5"))); break;
      case 5: passo(b_.dal_membro(chi, SegnaleChiamata::Candidato, candidato_json(candidato_a_caso(caso_)))); break;
      case 6: passo(b_.dal_membro(chi, SegnaleChiamata::Proposta, offerta_con_o(std::to_string(caso_() % 9)))); break;
      case 7: dalla_finestra(evento::OffertaApplicata{conn_op, op, caso_() % 4 != 0}); break;
      case 8: dalla_finestra(evento::RispostaApplicata{conn, caso_() % 4 != 0}); break;
      case 9: dalla_finestra(evento::StatoIce{conn, static_cast<StatoIceDellaFinestra>(caso_() % 4)}); break;
      case 10: {
        auto politica = t_.imposta_politica(conn, caso_() % 2, caso_() % 2);
        // The mesh hears of the direct path only when the guard asks for it, not on every policy
        // change.
        if (politica.avvisa_via_diretta) dalla_finestra(evento::AlVerde{conn});
        break;
      }
      case 11:
        for (auto& [c, testo] : t_.rilascia_candidati_locali()) {
          // Released candidates go through the guard again, because the policy or the phase may
          // have changed since they were held. The phase is read anew for each one, as the step
          // for the one before may have ended the call.
          if (auto fuori = t_.prepara_candidato_locale(c, testo, in_chiamata())) {
            ricorda(c, in_chiamata(), *fuori);
            dalla_finestra(evento::CandidatoLocale{*fuori, c});
          }
        }
        break;
      case 12:
        // Now and then, so that calls live long enough to negotiate.
        if (!b_.stato().sveglie.empty() && caso_() % 4 == 0) {
          const auto& s = b_.stato().sveglie[caso_() % b_.stato().sveglie.size()];
          passo(evento_maglia::Sveglia{s.id}, 1000);
        }
        break;
      case 13:
        passo(b_.avviso(chi, caso_() % 3 ? TipoDiAvviso::Entrato : TipoDiAvviso::Uscito));
        break;
      case 14: concedi(); break;
      case 15:
        dalla_finestra(evento::CondividiSchermo{});
        dalla_finestra(evento::SchermoPronto{});
        break;
      case 16: {
        MessaggioSchermo m;
        // Uses the current negotiation number, so that the answer refers to the negotiation the
        // mesh has now.
        m.neg = b_.stato().neg;
        m.risposta = sdp_a_caso(caso_);
        passo(b_.dal_membro(chi, SegnaleChiamata::Schermo, scrivi_messaggio_schermo(m)));
        break;
      }
    }
    // The call ended during this step. The guard's entries go with it and a new call starts on the
    // same bench, so one seed can cover several calls; leciti_ is kept.
    if (b_.stato().fase == FaseDellaMaglia::Libera) {
      t_.svuota_connessioni();
      inizia();
    }
  }

 private:
  bool in_chiamata() const { return b_.stato().fase == FaseDellaMaglia::InChiamata; }

  // Picks among the pairs that already have a connection; 0 stands for none, as before the first
  // connection is made.
  std::uint64_t conn_a_caso() {
    std::vector<std::uint64_t> conn;
    for (const auto& c : b_.stato().coppie)
      if (c.conn) conn.push_back(*c.conn);
    return conn.empty() ? 0 : conn[caso_() % conn.size()];
  }

  // A window operation in flight, so that the window's reports find what they answer.
  std::pair<std::uint64_t, std::uint64_t> operazione_a_caso(std::uint64_t conn) {
    // The id is returned with the connection of its own operation, which may differ from the one
    // drawn by the caller. With nothing in flight the caller's connection comes back with id 0.
    const auto& ops = b_.stato().operazioni;
    if (ops.empty()) return {conn, 0};
    const auto& o = ops[caso_() % ops.size()];
    return {o.conn, o.id};
  }

  // Runs until the queue is empty, so requests raised by an answer are granted too. Each answer
  // must take its request off the queue, or the loop would not end.
  void concedi() {
    while (!b_.stato().richieste_autorizzazione.empty())
      passo(evento_maglia::RispostaAutorizzazione{b_.stato().richieste_autorizzazione.front().id, rosa_di_prova()});
  }

  template <class E>
  void rapporto(E e) {
    // Wrapped in the variant first, because the guard masks the report in place. What ricorda then
    // stores is the text after masking, the one that would reach a member.
    EventoDellaChiamata evento = std::move(e);
    const bool attiva = in_chiamata();
    t_.maschera_rapporto_della_finestra(evento, attiva);
    std::visit(
        [&](const auto& r) {
          // Only events with an sdp field have a text to record; a report whose sdp is empty, for
          // a description that could not be made, records nothing.
          if constexpr (requires { r.sdp; }) {
            if (r.sdp) ricorda(r.conn, attiva, *r.sdp);
          }
        },
        evento);
    dalla_finestra(std::move(evento));
  }

  void ricorda(std::uint64_t conn, bool attiva, const std::string& testo) {
    const auto* v = t_.voce(conn);
    // A text may name our addresses only if, when it was prepared, the call was on, the policy was
    // known and the connection was not limited to relays. With the policy still unknown nothing is
    // recorded, so an address left in the text fails the check in al_membro.
    if (v && attiva && v->politica_nota && !v->solo_relay) leciti_.insert(testo);
  }

  void dalla_finestra(EventoDellaChiamata evento) {
    // Reports with no counterpart in the mesh are dropped here.
    if (auto e = evento_per_la_maglia(std::move(evento))) passo(std::move(*e));
  }

  // Steps the mesh, then checks both directions: signals for members as the effects are walked,
  // media actions for the window after the guard has filtered them.
  void passo(EventoDellaMaglia evento, std::uint64_t dopo = 0) {
    b_.fai(std::move(evento), dopo);
    std::vector<AzioneMedia> azioni;
    for (const auto& e : b_.effetti()) {
      if (const auto* m = std::get_if<effetto_maglia::Media>(&e))
        if (auto a = azione_media_da_effetto(m->effetto)) azioni.push_back(std::move(*a));
      if (const auto* s = std::get_if<effetto_maglia::SegnaleAlMembro>(&e)) al_membro(*s);
    }
    // Read after the step, so the filter and the checks below use the phase the step led to.
    const bool attiva = in_chiamata();
    for (const auto& c : b_.stato().coppie) {
      const auto* v = c.conn ? t_.voce(*c.conn) : nullptr;
      if (!v) continue;
      // Held candidates must stay bounded however long a connection waits: at most 64 each way.
      EXPECT_LE(v->candidati_locali_trattenuti.size(), 64u);
      EXPECT_LE(v->candidati_remoti_trattenuti.size(), 64u);
    }
    for (const auto& a : t_.filtra_azioni_media(std::move(azioni), attiva)) {
      if (!a.conn) continue;
      const auto* v = t_.voce(*a.conn);
      // Remote candidates may reach the window if the guard has no entry for the connection, if it
      // is still limited to relays, or if the call is on and a known policy allows direct paths.
      // The entry is read after filtering, in the state the filter left.
      const bool ammessi = !v || v->ancora_solo_relay || (attiva && v->politica_nota && !v->solo_relay);
      if (ammessi) continue;
      if (a.candidato) {
        // Outside those cases a candidate action may still pass, but with an empty line in it.
        EXPECT_TRUE(riga(*a.candidato).empty()) << *a.candidato;
      }
      if (a.sdp) {
        EXPECT_TRUE(regole::extract_sdp_candidates(*a.sdp).empty());
      }
    }
  }

  // Takes the candidate line out of its JSON. Text that does not parse, is not an object or has no
  // string "sdp" gives an empty line, which names no address.
  static std::string riga(const std::string& testo) {
    auto v = protocol::json::parse_value(testo);
    if (!v) return {};
    if (const auto* o = v->get_if<protocol::json::Value::Object>())
      for (const auto& m : *o)
        if (const auto* s = m.value.get_if<std::string>(); s && m.key == "sdp") return *s;
    return {};
  }

  void al_membro(const effetto_maglia::SegnaleAlMembro& s) {
    std::vector<std::string> testi;
    switch (s.tipo) {
      case SegnaleChiamata::Proposta:
      case SegnaleChiamata::Risposta: testi.push_back(s.payload); break;
      case SegnaleChiamata::Candidato:
        // The scan needs the inner line, since the JSON around it does not start with
        // "candidate:". The lookup uses the whole payload, because that is what ricorda stored.
        if (rivela_indirizzi(riga(s.payload))) {
          EXPECT_TRUE(leciti_.contains(s.payload)) << s.payload;
        }
        return;
      case SegnaleChiamata::Schermo:
        // Screen messages carry descriptions inside, so each one is taken out and checked like a
        // plain offer or answer.
        if (auto m = leggi_messaggio_schermo(s.payload)) {
          if (m->offerta) testi.push_back(*m->offerta);
          if (m->risposta) testi.push_back(*m->risposta);
        }
        break;
      default: return;
    }
    for (const auto& t : testi) {
      if (rivela_indirizzi(t)) {
        EXPECT_TRUE(leciti_.contains(t)) << t;
      }
    }
  }

  std::mt19937_64 caso_;
  BancoMaglia b_;
  RiservatezzaDelleConnessioni t_;
  // Texts allowed to name our addresses, compared whole. Nothing is removed, so a text masked
  // while the connection could reveal it stays allowed if it is sent later.
  std::set<std::string> leciti_;
};

TEST(MagliaProtetta, NoAddressOfOursLeavesThroughTheMesh) {
  std::uint64_t primo = 1;
  // QV_SEME sets the first seed: giving it the one printed on failure runs that sequence first.
  if (const char* s = std::getenv("QV_SEME")) primo = std::strtoull(s, nullptr, 10);
  std::printf("primo seme: %llu\n", static_cast<unsigned long long>(primo));
  for (auto seme = primo; seme < primo + 200; ++seme) {
    SCOPED_TRACE(fmt::format("seme={}", seme));
    InstradatoreDiGruppo r(seme);
    r.inizia();
    // Stops at the first failure, as later steps would only add noise; 200 seeds of 150 steps make
    // up to 30000 steps.
    for (int i = 0; i < 150 && !::testing::Test::HasFailure(); ++i) r.passo_a_caso();
    if (::testing::Test::HasFailure()) {
      std::printf("seme che fallisce: %llu\n", static_cast<unsigned long long>(seme));
      break;
    }
  }
}

}  // namespace
}  // namespace qv::chiamata::prova
