/*
 * The tests drive one RiservatezzaDelleConnessioni by hand and then with random operations,
 * checking which network addresses may cross between this side and the other person. A decision
 * enters through imposta_politica, remote candidates and descriptions pass through
 * filtra_azioni_media, and our own pass through prepara_candidato_locale and maschera_sdp_locale.
 * What may not pass yet waits in lists kept for each connection, which voce lets the tests read.
 * The same call can therefore give another result after an earlier decision, and the order of
 * calls within a test matters.
 */
#include "qv/chiamata/riservatezza/riservatezza.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "qv/protocol/json.hpp"
#include "qv/regole/ice/ice.hpp"
#include "qv/test/descrizioni_webrtcbin.hpp"
#include "qv/test/descrizioni_wrtc.hpp"
#include "riservatezza/indirizzi.hpp"

namespace qv::chiamata {
namespace {

using prova::candidato_json;

const std::string kHost = "candidate:1 1 udp 2122260223 192.168.1.5 50000 typ host";
const std::string kRelay = "candidate:3 1 udp 41885439 198.51.100.7 3478 typ relay raddr 203.0.113.5 rport 50001";

AzioneMedia candidato_remoto(std::uint64_t conn, std::string testo) {
  auto a = azione_media_semplice("aggiungi-candidato");
  a.conn = conn;
  a.candidato = std::move(testo);
  return a;
}

// Each action becomes its name and connection in one string, so a single ElementsAre checks kind,
// connection and order together. An action without a connection shows as @0.
std::vector<std::string> cose(const std::vector<AzioneMedia>& azioni) {
  std::vector<std::string> out;
  for (const auto& a : azioni) out.push_back(fmt::format("{}@{}", a.cosa, a.conn.value_or(0)));
  return out;
}

// No decision was ever made for connection 1, and the candidate passes although the call is not
// active. The null entry shows that filtering alone did not create one here.
TEST(Riservatezza, RemoteCandidatesPassWhileTheWindowRunsRelayOnly) {
  RiservatezzaDelleConnessioni t;
  auto fuori = t.filtra_azioni_media({candidato_remoto(1, candidato_json(kHost))}, false);
  EXPECT_THAT(cose(fuori), ::testing::ElementsAre("aggiungi-candidato@1"));
  EXPECT_EQ(t.voce(1), nullptr);
}

TEST(Riservatezza, ARelaxedPolicyHoldsRemoteCandidatesUntilTheCallIsActive) {
  RiservatezzaDelleConnessioni t;
  auto politica = t.imposta_politica(2, true, false);
  EXPECT_TRUE(politica.solo_relay);
  // The relay-only decision just before matters: this call relaxes it, and that change is what
  // raises the direct-path notice and makes remote candidates wait.
  politica = t.imposta_politica(2, false, true);
  EXPECT_FALSE(politica.solo_relay);
  EXPECT_TRUE(politica.avvisa_via_diretta);
  auto fuori = t.filtra_azioni_media(
      {candidato_remoto(2, candidato_json(kHost)), candidato_remoto(2, R"({"indice":0,"mid":null,"sdp":""})")}, false);
  // The end-of-candidates marker is never held.
  EXPECT_THAT(cose(fuori), ::testing::ElementsAre("aggiungi-candidato@2"));
  // Two actions went in and one came out. The real candidate is the one held, and the marker with
  // the empty sdp is the one that passed.
  EXPECT_EQ(t.voce(2)->candidati_remoti_trattenuti.size(), 1u);
  // An empty batch is enough to release what is held, once the call is reported active. The held
  // text comes back byte for byte.
  fuori = t.filtra_azioni_media({}, true);
  ASSERT_EQ(fuori.size(), 1u);
  EXPECT_EQ(fuori[0].candidato, candidato_json(kHost));
}

// Of 70 candidate lines the first 64 slots are filled and six lines are lost, while the
// description itself still goes out at once with all of its a=candidate lines removed.
TEST(Riservatezza, AnSdpLosesItsCandidatesToTheHeldListCappedAt64) {
  RiservatezzaDelleConnessioni t;
  t.imposta_politica(3, true, false);
  t.imposta_politica(3, false, true);
  std::string sdp = "v=0\r\nm=audio 9 UDP 111\r\na=mid:a\r\n";
  for (int i = 0; i < 70; ++i) sdp += "a=" + kRelay + "\r\n";
  auto applica = azione_media_semplice("applica-offerta");
  applica.conn = 3;
  applica.sdp = sdp;
  auto fuori = t.filtra_azioni_media({applica}, false);
  ASSERT_EQ(fuori.size(), 1u);
  EXPECT_EQ(fuori[0].sdp, "v=0\r\nm=audio 9 UDP 111\r\na=mid:a\r\n");
  ASSERT_EQ(t.voce(3)->candidati_remoti_trattenuti.size(), 64u);
  // A line taken out of a description becomes the same JSON as a candidate sent on its own: the
  // index and mid come from its media section, here section 0 with mid "a", and the leading "a="
  // is gone.
  EXPECT_EQ(t.voce(3)->candidati_remoti_trattenuti[0], R"({"indice":0,"mid":"a","sdp":")" + kRelay + "\"}");
  // The cap covers both sources together, so a candidate arriving by itself does not make a full
  // list grow.
  t.filtra_azioni_media({candidato_remoto(3, candidato_json(kHost))}, false);
  EXPECT_EQ(t.voce(3)->candidati_remoti_trattenuti.size(), 64u);
}

// Candidates are held in the order 9, 4, 7 and released as 4, 7, 9: the connection number decides
// the order, not the time of arrival.
TEST(Riservatezza, ReleasedCandidatesComeOutByConnection) {
  RiservatezzaDelleConnessioni t;
  for (std::uint64_t conn : {9, 4, 7}) {
    t.imposta_politica(conn, true, false);
    t.imposta_politica(conn, false, true);
    t.filtra_azioni_media({candidato_remoto(conn, candidato_json(kHost))}, false);
  }
  EXPECT_THAT(cose(t.filtra_azioni_media({}, true)),
              ::testing::ElementsAre("aggiungi-candidato@4", "aggiungi-candidato@7", "aggiungi-candidato@9"));
}

// The action is renamed on its way out, and the entry remembers that a relay was added. The entry
// is created here even though no decision came first.
TEST(Riservatezza, AddingRelayReachesTheWindowAsServerChange) {
  RiservatezzaDelleConnessioni t;
  auto relay = azione_media_semplice("aggiungi-relay");
  relay.conn = 5;
  EXPECT_THAT(cose(t.filtra_azioni_media({relay}, true)), ::testing::ElementsAre("cambia-server@5"));
  ASSERT_NE(t.voce(5), nullptr);
  EXPECT_TRUE(t.voce(5)->con_relay);
}

TEST(Riservatezza, LocalCandidatesAreMaskedHeldOrDropped) {
  RiservatezzaDelleConnessioni t;
  // Relay only: a host candidate is dropped, not held; a relay goes with its related address hidden.
  EXPECT_EQ(t.prepara_candidato_locale(1, candidato_json(kHost), true), std::nullopt);
  // Dropping and holding both return nullopt, so only this query tells them apart.
  EXPECT_FALSE(t.ha_candidati_locali_trattenuti());
  // The call is passed as active, yet connection 1 has no decision, and a missing decision counts
  // as relay only. The relay's own address stays, since the other person needs it; only raddr and
  // rport are zeroed.
  auto relay = t.prepara_candidato_locale(1, candidato_json(kRelay), true);
  ASSERT_TRUE(relay);
  EXPECT_EQ(
      *relay,
      R"({"indice":0,"mid":"0","sdp":"candidate:3 1 udp 41885439 198.51.100.7 3478 typ relay raddr 0.0.0.0 rport 0"})");
  // Direct allowed but the call not active yet: held, then released.
  t.imposta_politica(2, false, true);
  EXPECT_EQ(t.prepara_candidato_locale(2, candidato_json(kHost), false), std::nullopt);
  EXPECT_TRUE(t.ha_candidati_locali_trattenuti());
  auto rilasciati = t.rilascia_candidati_locali();
  ASSERT_EQ(rilasciati.size(), 1u);
  EXPECT_EQ(rilasciati[0].first, 2u);
  // Releasing does not clear a candidate for sending. It goes through prepara_candidato_locale
  // again, now with the call active, so the policy in force at that moment decides.
  EXPECT_EQ(t.prepara_candidato_locale(2, rilasciati[0].second, true), candidato_json(kHost));
  // A relay-only decision discards what was held.
  EXPECT_EQ(t.prepara_candidato_locale(2, candidato_json(kHost), false), std::nullopt);
  // Without this clearing, a host candidate gathered under the direct policy could be released
  // after the user's connection had gone back to relay only.
  t.imposta_politica(2, true, true);
  EXPECT_FALSE(t.ha_candidati_locali_trattenuti());
  // In turn: text that is not JSON, JSON that is not an object, an sdp that is not a string, and
  // an object without sdp. Each is refused without an error.
  for (std::string_view storto : {"x", "[]", R"({"sdp":1})", R"({"indice":0})"})
    EXPECT_EQ(t.prepara_candidato_locale(2, storto, true), std::nullopt) << storto;
}

// What webrtcbin and @roamhq/wrtc really give: their descriptions leave as they are (nothing of
// ours in them before gathering), their host candidates are dropped on a relay-only connection,
// held on a direct one until the call is active, and go unchanged once it is.
TEST(Riservatezza, ThePeersOwnDescriptionsAndHostCandidatesMeetTheRules) {
  std::vector<std::string_view> descrizioni = {test::webrtcbin::kOfferta, test::webrtcbin::kRisposta,
                                               test::wrtc::kOfferta, test::wrtc::kRisposta};
  std::vector<std::string_view> candidati(test::webrtcbin::kCandidatiDellOfferta.begin(),
                                          test::webrtcbin::kCandidatiDellOfferta.end());
  candidati.insert(candidati.end(), test::wrtc::kCandidati.begin(), test::wrtc::kCandidati.end());
  RiservatezzaDelleConnessioni t;
  for (auto sdp : descrizioni) {
    for (bool attiva : {false, true}) {
      // Masking must not rewrite a description that has no address in it, whether or not the call
      // is active, so equality is checked as well as the absence of addresses.
      const auto mascherata = t.maschera_sdp_locale(1, sdp, attiva);
      EXPECT_FALSE(prova::rivela_indirizzi(mascherata)) << mascherata;
      EXPECT_EQ(mascherata, sdp);
    }
  }
  t.imposta_politica(2, false, true);
  for (auto c : candidati) {
    SCOPED_TRACE(c);
    // Connection 1 has no decision and drops every candidate even with the call active; connection
    // 2 allows the direct path and only waits for the call.
    EXPECT_EQ(t.prepara_candidato_locale(1, c, true), std::nullopt);
    EXPECT_EQ(t.prepara_candidato_locale(2, c, false), std::nullopt);
  }
  // The entry may be missing altogether; if it exists, its held list must be empty.
  EXPECT_FALSE(t.voce(1) && !t.voce(1)->candidati_locali_trattenuti.empty());
  const auto rilasciati = t.rilascia_candidati_locali();
  // The counts can match only while the recorded candidates number at most 64, the cap on held
  // local candidates that the property test checks.
  ASSERT_EQ(rilasciati.size(), candidati.size());
  for (std::size_t i = 0; i < candidati.size(); ++i) {
    EXPECT_EQ(rilasciati[i].first, 2u);
    EXPECT_TRUE(t.prepara_candidato_locale(2, rilasciati[i].second, true)) << rilasciati[i].second;
  }
}

TEST(Riservatezza, ARestartCarriesTheDecisionUntilItSucceeds) {
  RiservatezzaDelleConnessioni t;
  t.imposta_politica(1, true, false);
  auto offri = azione_media_semplice("offri");
  offri.conn = 1;
  offri.op = 8;
  offri.riannodo = true;
  // Passing the offer through the filter is what registers the restart: its op, 8, becomes the
  // number that a later outcome must match.
  t.filtra_azioni_media({offri}, true);
  EXPECT_EQ(t.voce(1)->riannodo_in_corso, 8u);
  // Relaxing the policy during a restart gives no direct-path notice and is noted as the pair of
  // restart number and relay-only flag, {8, false}. The ancora_solo_relay flag falls at once,
  // without waiting for the outcome.
  auto politica = t.imposta_politica(1, false, true);
  EXPECT_FALSE(politica.avvisa_via_diretta);
  EXPECT_EQ(t.voce(1)->decisione_nel_riannodo, (std::pair<std::uint64_t, bool>{8, false}));
  EXPECT_FALSE(t.voce(1)->ancora_solo_relay);
  // An outcome for operation 7 belongs to another restart and leaves the noted decision alone,
  // even though it reports success. Only the outcome for 8 clears it.
  t.esito_riannodo(1, 7, true);
  EXPECT_TRUE(t.voce(1)->decisione_nel_riannodo);
  t.esito_riannodo(1, 8, true);
  EXPECT_FALSE(t.voce(1)->decisione_nel_riannodo);
  EXPECT_FALSE(t.voce(1)->ancora_solo_relay);
}

TEST(Riservatezza, IceServersFollowTheRelayMode) {
  RiservatezzaDelleConnessioni t;
  const std::vector<std::string> urls = {"stun:s.esempio", "turn:t.esempio?transport=udp"};
  // Without a decision the list passes unchanged; once the direct path is allowed and no relay was
  // added, the turn entry is left out.
  EXPECT_EQ(t.filtra_server_ice(1, urls), urls);
  t.imposta_politica(1, false, true);
  EXPECT_EQ(t.filtra_server_ice(1, urls), std::vector<std::string>{"stun:s.esempio"});
  t.svuota_connessioni();
  EXPECT_EQ(t.voce(1), nullptr);
}

// The property: generated sequences of every operation, on three connections.
std::uint64_t primo_seme() {
  // To replay a failure reported as seme=137, set QV_SEME to 137 and that sequence runs first.
  // Text that is not a number gives 0, and the run starts from there.
  if (const char* s = std::getenv("QV_SEME")) return std::strtoull(s, nullptr, 10);
  return 1;
}

// An oracle written apart from the filter's own decisions: all four conditions must hold, and a
// connection without an entry or a known policy may reveal nothing.
bool puo_rivelare(const RiservatezzaDelleConnessioni& t, std::uint64_t conn, bool attiva) {
  const auto* v = t.voce(conn);
  return v && attiva && v->politica_nota && !v->solo_relay;
}

// Remote candidates are allowed in more cases than ours: also with no entry, or while the window
// still runs relay only, even before the call is active.
bool remoti_ammessi(const RiservatezzaDelleConnessioni& t, std::uint64_t conn, bool attiva) {
  const auto* v = t.voce(conn);
  return !v || v->ancora_solo_relay || puo_rivelare(t, conn, attiva);
}

// An empty result stands for an end-of-candidates marker, but also for unreadable JSON or an sdp
// that is missing or not a string, so the checks below treat all of these as carrying no
// candidate.
std::string riga_di(const std::string& testo) {
  auto v = protocol::json::parse_value(testo);
  if (!v) return {};
  if (const auto* o = v->get_if<protocol::json::Value::Object>())
    for (const auto& m : *o)
      if (const auto* s = m.value.get_if<std::string>(); s && m.key == "sdp") return *s;
  return {};
}

TEST(RiservatezzaProprieta, NothingOfOursLeavesAndNothingOfTheirsArrivesBeforeItMay) {
  for (auto seme = primo_seme(); seme < primo_seme() + 200; ++seme) {
    SCOPED_TRACE(fmt::format("seme={}", seme));
    std::mt19937_64 caso(seme);
    RiservatezzaDelleConnessioni t;
    bool attiva = false;
    // The captures are references, so the verdict uses the state after the operation that produced
    // the text. A failed ASSERT here leaves only the lambda, and the sequence goes on.
    auto verso_il_pari = [&](std::uint64_t conn, const std::string& testo) {
      if (!puo_rivelare(t, conn, attiva)) {
        ASSERT_FALSE(prova::rivela_indirizzi(testo)) << testo;
      }
    };
    for (int passo = 0; passo < 60; ++passo) {
      // Three connections over 60 steps make operations meet on the same entry often.
      std::uint64_t conn = caso() % 3 + 1;
      switch (caso() % 9) {
        case 0:
          attiva = !attiva;
          break;
        case 1:
          t.imposta_politica(conn, caso() % 2, caso() % 2);
          break;
        case 2: {
          auto testo = candidato_json(prova::candidato_a_caso(caso));
          if (auto fuori = t.prepara_candidato_locale(conn, testo, attiva)) verso_il_pari(conn, riga_di(*fuori));
          break;
        }
        case 3:
          verso_il_pari(conn, t.maschera_sdp_locale(conn, prova::sdp_a_caso(caso), attiva));
          break;
        case 4:
          // Released candidates are prepared again as in real use; if the call is not active they
          // may simply be held once more.
          for (auto& [c, testo] : t.rilascia_candidati_locali())
            if (auto fuori = t.prepara_candidato_locale(c, testo, attiva)) verso_il_pari(c, riga_di(*fuori));
          break;
        case 5: {
          std::vector<AzioneMedia> azioni;
          for (int i = static_cast<int>(caso() % 4); i > 0; --i) {
            // Each action draws its own connection, so one batch can mix several and differ from
            // the step's conn.
            auto c = caso() % 3 + 1;
            if (caso() % 2) {
              azioni.push_back(candidato_remoto(c, candidato_json(prova::candidato_a_caso(caso))));
            } else {
              auto a = azione_media_semplice(caso() % 2 ? "applica-offerta" : "applica-risposta");
              a.conn = c;
              a.sdp = prova::sdp_a_caso(caso);
              azioni.push_back(std::move(a));
            }
          }
          if (caso() % 3 == 0) {
            auto offri = azione_media_semplice("offri");
            offri.conn = conn;
            // Restart numbers run from 0 to 4, the same range as the outcomes in case 6, so both
            // matching and stale outcomes occur.
            offri.op = caso() % 5;
            offri.riannodo = true;
            azioni.push_back(std::move(offri));
          }
          for (const auto& a : t.filtra_azioni_media(std::move(azioni), attiva)) {
            if (remoti_ammessi(t, *a.conn, attiva)) continue;
            if (a.candidato) {
              // Only a marker with an empty line may pass here; a description may pass too, but
              // with no candidates left in it.
              ASSERT_TRUE(riga_di(*a.candidato).empty()) << *a.candidato;
            }
            if (a.sdp) {
              ASSERT_TRUE(regole::extract_sdp_candidates(*a.sdp).empty()) << *a.sdp;
            }
          }
          break;
        }
        case 6:
          t.esito_riannodo(conn, caso() % 5, caso() % 2);
          break;
        case 7:
          // A full clear comes about once in 36 steps, which leaves most sequences time to build
          // up held candidates and decisions.
          if (caso() % 4 == 0) t.svuota_connessioni();
          break;
        case 8:
          // With an empty batch, whatever comes out was held earlier, so it must carry a candidate
          // and a connection.
          for (const auto& a : t.filtra_azioni_media({}, attiva))
            if (!remoti_ammessi(t, *a.conn, attiva)) {
              ASSERT_TRUE(riga_di(*a.candidato).empty());
            }
          break;
      }
      // All three connections are checked after every step, because a batch or a release can touch
      // entries other than the step's own.
      for (std::uint64_t c = 1; c <= 3; ++c) {
        if (const auto* v = t.voce(c)) {
          ASSERT_LE(v->candidati_locali_trattenuti.size(), 64u);
          ASSERT_LE(v->candidati_remoti_trattenuti.size(), 64u);
        }
      }
    }
  }
}

}  // namespace
}  // namespace qv::chiamata
