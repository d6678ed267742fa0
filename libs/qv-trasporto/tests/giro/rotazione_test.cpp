/*
 * Checks how requests move between the service names. Plain functions come first: building base
 * addresses, splitting an address by name, ordering candidates, classifying results and updating
 * the NameRotation state. The fixture tests then run request_via_rotation over scripted
 * transports, where outcomes feed back into client->rotation() and can change its current name.
 * The timing tests set fetch times or move the virtual clock by hand to check when a refresh or a
 * probe is due.
 */
#include "qv/trasporto/giro/rotazione.hpp"

#include <gtest/gtest.h>

#include "client_di_prova.hpp"
#include "qv/esecuzione/registro.hpp"

namespace qv::trasporto {
namespace {

using namespace std::chrono_literals;
using prova::fallisci;
using prova::header_of;
using prova::rispondi;

NameRotation giro(std::vector<std::string> names, std::string current, std::optional<std::string> last = {}) {
  return NameRotation{{}, {}, std::move(names), std::move(current), std::move(last), true};
}

TEST(NomiTest, BaseAddressesOfTheListsNames) {
  // Dots and case are normalised before duplicates are dropped, and that works across both lists:
  // chat.example. in the second adds nothing. The names of the first list come first.
  EXPECT_EQ(service_base_urls({"Chat.Example.", "chat.example", "x.."}, {"M1.chat.example", "chat.example."}),
            (std::vector<std::string>{"https://chat.example", "https://x", "https://m1.chat.example"}));
}

TEST(NomiTest, TheLongestNameThatCoversTheAddress) {
  // b.example is just the current name, not in the list, yet it covers its addresses too. A name
  // must end where the path or query starts, which is why a.examplex is not covered by a.example.
  auto g = giro({"https://a.example", "https://a.example/v2"}, "https://b.example");
  struct Caso {
    std::string_view indirizzo;
    std::optional<std::pair<std::string, std::string>> atteso;
  };
  for (const auto& c : std::vector<Caso>{
           {"https://a.example/v1/keys", std::pair{"https://a.example", "/v1/keys"}},
           {"https://a.example/v2/x", std::pair{"https://a.example/v2", "/x"}},
           {"https://a.example?q=1", std::pair{"https://a.example", "?q=1"}},
           {"https://a.example", std::pair{"https://a.example", ""}},
           {"https://b.example/v1", std::pair{"https://b.example", "/v1"}},
           {"https://a.examplex/v1", std::nullopt},
           {"https://altro.example/v1", std::nullopt},
       }) {
    EXPECT_EQ(split_by_service_name(g, c.indirizzo), c.atteso) << c.indirizzo;
  }
}

TEST(NomiTest, CandidatesInOrderWithoutRepeats) {
  // Current name first, then the last that answered, then the rest in list order; empty names are
  // skipped.
  EXPECT_EQ(candidate_names(giro({"https://a", "https://b", "https://c"}, "https://b", "https://c")),
            (std::vector<std::string>{"https://b", "https://c", "https://a"}));
  EXPECT_EQ(candidate_names(giro({"https://a", ""}, "", "")), (std::vector<std::string>{"https://a"}));
}

TEST(NomiTest, ReplyClassification) {
  struct Caso {
    std::uint16_t status;
    std::string_view corpo;
    NameOutcome atteso;
  };
  auto non_attivo = NameOutcome::failure(NameOutcome::Guasto::NonAttivo);
  // A 503 marks the name as failed just when its code is non_attivo. The other error replies are
  // definitive: something did answer under that name.
  for (auto c : {Caso{200, "", NameOutcome::risposto()}, Caso{299, "", NameOutcome::risposto()},
                 Caso{503, R"({"codice":"non_attivo"})", non_attivo}, Caso{503, R"({"codice":"altro"})", NameOutcome::definitivo()},
                 Caso{503, "non json", NameOutcome::definitivo()}, Caso{502, "", NameOutcome::definitivo()},
                 Caso{404, "", NameOutcome::definitivo()}}) {
    EXPECT_EQ(classify_reply(c.status, as_bytes(c.corpo)), c.atteso) << c.status << " " << c.corpo;
  }
  EXPECT_EQ(classify_transport_error(TransportError::key_not_delegated()),
            NameOutcome::failure(NameOutcome::Guasto::IdentitaRifiutata));
  EXPECT_EQ(classify_transport_error(TransportError::too_large()), NameOutcome::definitivo());
  EXPECT_EQ(classify_transport_error(TransportError::closed()), NameOutcome::failure(NameOutcome::Guasto::Rete));
}

TEST(NomiTest, TheOutcomeRegister) {
  const auto guasto = NameOutcome::failure(NameOutcome::Guasto::Rete);
  struct Caso {
    NameRotation prima;
    std::string nome;
    NameOutcome esito;
    NameRotation dopo;
    bool risposta_nuova;
  };
  auto tre = std::vector<std::string>{"https://a", "https://b", "https://c"};
  // Expected state after a move: since_ms takes the time passed to apply_name_outcome, here 1000.
  // Rows built with giro instead assert that it was left alone.
  auto mosso = [&](std::string current, std::optional<std::string> last = {}) {
    auto g = giro(tre, std::move(current), std::move(last));
    g.since_ms = 1000;
    return g;
  };
  const std::vector<Caso> casi{
      {giro(tre, "https://a"), "https://a", guasto, mosso("https://b"), false},
      {giro(tre, "https://c"), "https://c", guasto, mosso("https://a"), false},
      // A failure of a name that is not current moves nothing.
      {giro(tre, "https://a"), "https://b", guasto, giro(tre, "https://a"), false},
      {giro({"https://a"}, "https://a"), "https://a", guasto, giro({"https://a"}, "https://a"), false},
      {giro(tre, "https://a"), "https://b", NameOutcome::risposto(), mosso("https://b", "https://b"), true},
      {giro(tre, "https://b", "https://b"), "https://b", NameOutcome::risposto(), giro(tre, "https://b", "https://b"), false},
      {giro(tre, "https://a"), "https://a", NameOutcome::definitivo(), giro(tre, "https://a"), false},
      {giro(tre, "https://a"), "https://z", NameOutcome::risposto(), giro(tre, "https://a"), false},
  };
  for (std::size_t i = 0; i < casi.size(); ++i) {
    auto g = casi[i].prima;
    EXPECT_EQ(apply_name_outcome(g, casi[i].nome, casi[i].esito, 1000), casi[i].risposta_nuova) << i;
    EXPECT_EQ(g, casi[i].dopo) << i;
  }
}

TEST(NomiTest, PercentEncoding) {
  // Encoding goes byte by byte over UTF-8, so ä gives two escapes. The slash is escaped too, so a
  // value stays within one path segment.
  EXPECT_EQ(percent_encode("a/\xC3\xA4 b-._~Z9"), "a%2F%C3%A4%20b-._~Z9");
  EXPECT_EQ(percent_encode(""), "");
}

struct RotazioneTest : ::testing::Test {
  std::vector<std::string> urls(const prova::ClientDiProva& p) {
    std::vector<std::string> out;
    for (const auto& i : p.finto->inviate) out.push_back(i.richiesta.url);
    return out;
  }
  NativeRequest richiesta(HttpMethod m, std::string url) {
    NativeRequest r;
    r.method = m;
    r.url = std::move(url);
    r.timeout = 20s;
    return r;
  }
};

TEST_F(RotazioneTest, AGetTriesItsNameThenTheOthersAndAPostOnlyItsOwn) {
  const auto guasto = fallisci(TransportError::failed("giu"));
  {
    prova::ClientDiProva p({guasto, guasto, rispondi(200)});
    // The request starts at b, the name in its address, though a is current. The failure of b
    // moves nothing as b is not current; that of a moves the current name to b; the answer from c
    // then makes c current.
    auto esito = p.corri(p.client->request_via_rotation(richiesta(HttpMethod::Get, "https://b.example/v1/x?y"), 0, false));
    ASSERT_TRUE(esito && *esito);
    EXPECT_EQ(urls(p), (std::vector<std::string>{"https://b.example/v1/x?y", "https://a.example/v1/x?y",
                                                 "https://c.example/v1/x?y"}));
    EXPECT_EQ(p.client->rotation().current, "https://c.example");
    EXPECT_EQ(p.client->rotation().last_answered, "https://c.example");
    EXPECT_TRUE(p.client->answered_name_dirty);
  }
  prova::ClientDiProva p({guasto, rispondi(200)});
  auto esito = p.corri(p.client->request_via_rotation(richiesta(HttpMethod::Post, "https://b.example/v1/keys"), 0, false));
  ASSERT_TRUE(esito);
  // The outer result is present; the transport error sits in the inner one. The second scripted
  // reply stays unused: the POST is not sent to another name, where it could run a second time.
  EXPECT_EQ(*esito, std::unexpected(TransportError::failed("giu")));
  EXPECT_EQ(urls(p), (std::vector<std::string>{"https://b.example/v1/keys"}));
}

TEST_F(RotazioneTest, EveryAttemptButTheLastIsCutAtFiveSecondsAsAWhole) {
  prova::ClientDiProva p({fallisci(TransportError::failed("giu")), fallisci(TransportError::failed("giu")),
                          fallisci(TransportError::failed("giu"))});
  auto breve = richiesta(HttpMethod::Get, "https://a.example/v1/x");
  auto esito = p.corri(p.client->request_via_rotation(std::move(breve), 0, false));
  ASSERT_TRUE(esito);
  ASSERT_EQ(p.finto->inviate.size(), 3u);
  // A name that hangs costs at most 5 s, while the last candidate keeps the request's full 20 s.
  EXPECT_EQ(p.finto->inviate[0].richiesta.timeout, 5s);
  EXPECT_EQ(p.finto->inviate[1].richiesta.timeout, 5s);
  EXPECT_EQ(p.finto->inviate[2].richiesta.timeout, 20s);
  for (const auto& i : p.finto->inviate) {
    // The cut applies to the attempt as a whole, so no separate limit for the reply head is set.
    EXPECT_EQ(i.richiesta.head_deadline, std::nullopt);
    ASSERT_NE(header_of(i.richiesta, "x-qv-elenco"), nullptr);
    EXPECT_EQ(*header_of(i.richiesta, "x-qv-elenco"), "7");
  }
}

TEST_F(RotazioneTest, AnswersThatEndTheLoop) {
  // Each of these counts as an answer from the name, so there is one send and the current name
  // stays.
  for (auto passo : {rispondi(503, R"({"codice":"altro"})"), rispondi(502), rispondi(404),
                     fallisci(TransportError::too_large())}) {
    prova::ClientDiProva p({passo});
    p.corri(p.client->request_via_rotation(richiesta(HttpMethod::Get, "https://a.example/v1/x"), 0, false));
    EXPECT_EQ(p.finto->inviate.size(), 1u);
    EXPECT_EQ(p.client->rotation().current, "https://a.example");
  }
  // The same status with non_attivo goes on to the next name and makes it current.
  prova::ClientDiProva p({rispondi(503, R"({"codice":"non_attivo"})"), rispondi(200)});
  p.corri(p.client->request_via_rotation(richiesta(HttpMethod::Get, "https://a.example/v1/x"), 0, false));
  EXPECT_EQ(p.finto->inviate.size(), 2u);
  EXPECT_EQ(p.client->rotation().current, "https://b.example");
}

TEST_F(RotazioneTest, AnAddressNoNameCoversGoesOnceUnchanged) {
  prova::ClientDiProva p({fallisci(TransportError::failed("giu"))});
  auto esito = p.corri(p.client->request_via_rotation(richiesta(HttpMethod::Get, "https://a.examplex/v1"), 0, false));
  ASSERT_TRUE(esito);
  // Outside the rotation there is no list header and no second name, and the failure leaves the
  // current name alone.
  EXPECT_EQ(urls(p), (std::vector<std::string>{"https://a.examplex/v1"}));
  EXPECT_EQ(header_of(p.finto->inviate[0].richiesta, "x-qv-elenco"), nullptr);
  EXPECT_EQ(p.client->rotation().current, "https://a.example");
}

TEST_F(RotazioneTest, FailuresOfANameAreLoggedWithTheirKind) {
  std::vector<esecuzione::RigaDiRegistro> righe;
  esecuzione::imposta_scarico([&](const esecuzione::RigaDiRegistro& r) { righe.push_back(r); });
  prova::ClientDiProva p({fallisci(TransportError::key_not_delegated()), rispondi(200)});
  p.corri(p.client->request_via_rotation(richiesta(HttpMethod::Get, "https://a.example/v1/x"), 0, false));
  esecuzione::imposta_scarico({});
  ASSERT_EQ(righe.size(), 1u);
  EXPECT_EQ(righe[0].area, "qv_client::net::giro");
  EXPECT_EQ(righe[0].messaggio, "un nome del servizio non risponde: si passa al successivo");
  EXPECT_EQ(righe[0].campi, (std::vector<std::pair<std::string, std::string>>{{"guasto", "IdentitaRifiutata"}}));
}

TEST_F(RotazioneTest, ARequestItsCallerGivesUpMovesNoNameAndTriesNoOther) {
  std::vector<esecuzione::RigaDiRegistro> righe;
  esecuzione::imposta_scarico([&](const esecuzione::RigaDiRegistro& r) { righe.push_back(r); });
  // The first reply takes 10 s and the limit is 1 s, so the call is abandoned while waiting. The
  // second step is there to be used if another name were wrongly tried.
  prova::ClientDiProva p({rispondi(200, "", 10s), rispondi(200)});
  auto esito = p.corri(esecuzione::with_time_limit(
      *p.orologio, 1s, p.client->request_via_rotation(richiesta(HttpMethod::Get, "https://a.example/v1/x"), 0, false)));
  esecuzione::imposta_scarico({});
  EXPECT_FALSE(esito);
  EXPECT_EQ(urls(p), (std::vector<std::string>{"https://a.example/v1/x"}));
  EXPECT_EQ(p.client->rotation().current, "https://a.example");
  EXPECT_TRUE(righe.empty());
}

TEST_F(RotazioneTest, RefreshIntervals) {
  prova::ClientDiProva p;
  auto ora = p.orologio->unix_ms();
  EXPECT_FALSE(p.client->refresh_due().pagina_statica);
  EXPECT_TRUE(p.client->refresh_due().servizio);
  struct Caso {
    std::uint64_t fa_ms;
    bool dovuto;
  };
  // The interval is 21,600,000 ms, six hours, and the limit itself counts as due.
  for (auto c : {Caso{0, false}, Caso{21'599'999, false}, Caso{21'600'000, true}}) {
    p.client->set_service_list_fetched_ms(ora - c.fa_ms);
    EXPECT_EQ(p.client->refresh_due().servizio, c.dovuto) << c.fa_ms;
  }
  // A fetch time in the future counts as just now.
  p.client->set_service_list_fetched_ms(ora + 1'000'000);
  EXPECT_FALSE(p.client->refresh_due().servizio);
}

TEST_F(RotazioneTest, TheFirstNameProbeWaitsFifteenMinutesOnAFallbackAndAfterEachProbe) {
  prova::ClientDiProva p({fallisci(TransportError::failed("giu"))});
  EXPECT_FALSE(p.client->first_name_probe_due(true));
  // The POST goes to no other name, but its failure makes b current and so starts the waiting
  // time.
  p.corri(p.client->request_via_rotation(richiesta(HttpMethod::Post, "https://a.example/v1/keys"), 0, false));
  ASSERT_EQ(p.client->rotation().current, "https://b.example");
  EXPECT_FALSE(p.client->first_name_probe_due(true));
  // One millisecond short of 15 minutes (900,000 ms); the next step of 1 ms reaches it exactly.
  p.orologio->avanza(899'999ms);
  EXPECT_FALSE(p.client->first_name_probe_due(true));
  p.orologio->avanza(1ms);
  EXPECT_TRUE(p.client->first_name_probe_due(true));
  // With false as argument no probe is due, even though the time has passed.
  EXPECT_FALSE(p.client->first_name_probe_due(false));
  p.client->set_first_probed_ms(p.orologio->unix_ms());
  p.orologio->avanza(899'999ms);
  EXPECT_FALSE(p.client->first_name_probe_due(true));
  p.orologio->avanza(1ms);
  EXPECT_TRUE(p.client->first_name_probe_due(true));
}

}  // namespace
}  // namespace qv::trasporto
