/*
 * Runs api_request against scripted replies on a virtual clock and checks how often a call is
 * sent, at what times, with which key, and what the caller gets back. Each scenario hands its
 * steps to ClientDiProva, runs the coroutine through corri, then reads finto->inviate, the record
 * of sent requests and their send times. The idempotency table and the path helper are checked on
 * their own as plain functions.
 */
#include "qv/trasporto/api/richiesta_api.hpp"

#include <gtest/gtest.h>

#include "client_di_prova.hpp"
#include "qv/esecuzione/registro.hpp"

namespace qv::trasporto {
namespace {

using namespace std::chrono_literals;
using prova::fallisci;
using prova::header_of;
using prova::rispondi;

// The path is appended to the host as it stands, so it must begin with a slash.
ApiRequest post(std::string path) {
  ApiRequest r;
  r.richiesta.method = HttpMethod::Post;
  r.richiesta.url = "https://a.example" + path;
  return r;
}

ApiRequest get(std::string path) {
  auto r = post(std::move(path));
  r.richiesta.method = HttpMethod::Get;
  return r;
}

TEST(IdempotenzaTest, TheTableOfIdempotentRequests) {
  struct Caso {
    std::string_view metodo;
    std::string_view path;
    bool chiave;
  };
  // Between blobs and fine exactly one non-empty segment is accepted: x needs a key, x/y and the
  // empty segment do not. The same holds for GET under keys, where abc counts but a/b and a bare
  // /v1/keys do not.
  for (auto c : {
           Caso{"POST", "/v1/keys", true},         Caso{"POST", "/v1/sealed", true},
           Caso{"POST", "/v1/blobs/x/fine", true}, Caso{"POST", "/v1/blobs/x/y/fine", false},
           Caso{"POST", "/v1/blobs//fine", false}, Caso{"POST", "/v1/blobs/apertura", false},
           Caso{"POST", "/v1/blobs/x/annulla", false}, Caso{"POST", "/v1/access", false},
           Caso{"POST", "/v1/access/invito/stato", false}, Caso{"POST", "/v1/catena-account/atto", true},
           Caso{"GET", "/v1/keys/abc", true},      Caso{"GET", "/v1/keys", false},
           Caso{"GET", "/v1/keys/a/b", false},     Caso{"GET", "/v1/groups/keypackages/g/tutti", true},
           Caso{"GET", "/v1/devices", false},      Caso{"DELETE", "/v1/accounts", true},
           Caso{"PUT", "/v1/keys", false},         Caso{"GET", "/v1/blobs/x", false},
       }) {
    EXPECT_EQ(needs_idempotency_key(c.metodo, c.path), c.chiave) << c.metodo << " " << c.path;
  }
}

TEST(IdempotenzaTest, ThePathOfARequest) {
  EXPECT_EQ(request_path("https://a.example/v1/devices?aci=1", "https://a.example"), "/v1/devices");
  // The host differs from the base given as second argument and has a port, yet the path is still
  // found, without its query. Text that is no address gives an empty path.
  EXPECT_EQ(request_path("https://b.example:8443/v1/keys/x?y", "https://a.example"), "/v1/keys/x");
  EXPECT_EQ(request_path("non un indirizzo", "https://a.example"), "");
}

struct Tentativi {
  std::deque<prova::Passo> copione;
  // Send times of the attempts, counted from the start of the virtual clock; their number is also
  // the expected number of attempts.
  std::vector<Durata> quando;
  // Empty for a reply of status 200.
  std::string errore;
};

TEST(RipetizioniTest, RetriesOfAnIdempotentRequestOnTheVirtualClock) {
  const std::string chiusa = "la connessione e chiusa";
  // The pauses are 1 s, then 2 s, and start when the attempt ends. With replies that take 2 s the
  // sends fall at 0, then 2+1=3, then 3+2+2=7. Three attempts is the limit: after the third 502 a
  // keyed request yields an error, not the reply. A failure at 18 s still gets its retry, because
  // 19 s leaves exactly one second of the 20 s budget.
  const std::vector<Tentativi> casi{
      {{fallisci(TransportError::closed()), rispondi(200)}, {0s, 1s}, ""},
      {{rispondi(502, "giu"), rispondi(502, "giu"), rispondi(502, "giu")}, {0s, 1s, 3s}, "esito incerto (502): giu"},
      {{rispondi(504, "", 2s), rispondi(504, "", 2s), rispondi(200)}, {0s, 3s, 7s}, ""},
      {{rispondi(503, R"({"codice":"esito_incerto"})"), rispondi(200)}, {0s, 1s}, ""},
      {{fallisci(TransportError::failed("reset")), fallisci(TransportError::failed("reset")),
        fallisci(TransportError::failed("reset"))},
       {0s, 1s, 3s},
       "reset"},
      // 18.5 s and the pause of 1 s leave less than one second of the budget: no retry.
      {{fallisci(TransportError::closed(), 18500ms)}, {0s}, chiusa},
      {{fallisci(TransportError::closed(), 18s), rispondi(200)}, {0s, 19s}, ""},
      // The second pause of 2 s would end past 19 s.
      {{fallisci(TransportError::closed(), 8s), fallisci(TransportError::closed(), 8500ms)}, {0s, 9s}, chiusa},
      {{fallisci(TransportError::too_large())}, {0s}, "il server ha mandato piu byte di quanti ne erano stati chiesti"},
      {{fallisci(TransportError::key_not_delegated())}, {0s}, "la macchina non ha presentato una chiave delegata"},
  };
  for (std::size_t i = 0; i < casi.size(); ++i) {
    prova::ClientDiProva p(casi[i].copione);
    auto esito = p.corri(api_request(*p.client, post("/v1/keys")));
    std::vector<Durata> quando;
    for (const auto& inviata : p.finto->inviate) quando.push_back(inviata.quando);
    EXPECT_EQ(quando, casi[i].quando) << "caso " << i;
    if (casi[i].errore.empty()) {
      ASSERT_TRUE(esito) << "caso " << i << ": " << esito.error().testo;
      EXPECT_EQ(esito->status, 200);
    } else {
      EXPECT_EQ(esito, std::unexpected(ErroreApi::rete(casi[i].errore))) << "caso " << i;
    }
  }
}

TEST(RipetizioniTest, EveryAttemptCarriesTheSameKeyAndTheTimeLimitLeftInTheBudget) {
  prova::ClientDiProva p({fallisci(TransportError::closed(), 10s), rispondi(200)});
  auto r = post("/v1/sealed");
  r.chiave_di_idempotenza = "chiave-del-chiamante";
  // This limit is overwritten: the first attempt gets the full 20 s budget. The failure at 10 s
  // and the pause of 1 s leave 20-11=9 s for the second.
  r.richiesta.timeout = 3s;
  ASSERT_TRUE(p.corri(api_request(*p.client, std::move(r))));
  ASSERT_EQ(p.finto->inviate.size(), 2u);
  for (const auto& inviata : p.finto->inviate) {
    ASSERT_NE(header_of(inviata.richiesta, "x-qv-idempotenza"), nullptr);
    EXPECT_EQ(*header_of(inviata.richiesta, "x-qv-idempotenza"), "chiave-del-chiamante");
  }
  EXPECT_EQ(p.finto->inviate[0].richiesta.timeout, 20s);
  EXPECT_EQ(p.finto->inviate[1].richiesta.timeout, 9s);
}

TEST(RipetizioniTest, WithoutAKeyOfTheCallerEachCallMakesItsOwn) {
  prova::ClientDiProva p;
  p.corri(api_request(*p.client, post("/v1/keys")));
  p.corri(api_request(*p.client, post("/v1/keys")));
  const auto* a = header_of(p.finto->inviate[0].richiesta, "x-qv-idempotenza");
  const auto* b = header_of(p.finto->inviate[1].richiesta, "x-qv-idempotenza");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 32u);
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(*a, *b);
}

TEST(RipetizioniTest, WhoMayRetry) {
  struct Caso {
    ApiRequest richiesta;
    // Made inside the send of a queued row.
    bool in_coda;
    bool chiave;
    std::size_t tentativi;
  };
  auto senza = post("/v1/keys");
  senza.retry_allowed = false;
  // Inside a queued send a GET goes out once while a keyed POST keeps its three attempts; outside,
  // the same GET gets three. Clearing retry_allowed stops the repeats but not the key.
  std::vector<Caso> casi{
      {get("/v1/keys/abc"), false, true, 3},
      {get("/v1/keys/abc"), true, true, 1},
      {post("/v1/keys"), true, true, 3},
      {senza, false, true, 1},
      // Not idempotent: sent once, the 502 returned as an answer.
      {post("/v1/access"), false, false, 1},
      {get("/v1/devices?aci=x"), false, false, 1},
  };
  for (auto& c : casi) {
    // Copied before the request is moved from below, since the failure messages need it.
    auto url = c.richiesta.richiesta.url;
    prova::ClientDiProva p({rispondi(502), rispondi(502), rispondi(502)});
    auto richiesta = api_request(*p.client, std::move(c.richiesta));
    auto esito = p.corri(c.in_coda ? p.client->queued_send_marker.entro(std::move(richiesta)) : std::move(richiesta));
    EXPECT_EQ(p.finto->inviate.size(), c.tentativi) << url << " " << c.in_coda;
    EXPECT_EQ(header_of(p.finto->inviate[0].richiesta, "x-qv-idempotenza") != nullptr, c.chiave) << url;
    if (!c.chiave) {
      ASSERT_TRUE(esito) << url;
      EXPECT_EQ(esito->status, 502);
    }
  }
}

TEST(RipetizioniTest, AnswersThatAreNotRetriedComeBackAsTheyAre) {
  // The request is a keyed POST that could be retried, so it is the reply alone that rules the
  // retry out: a 503 needs a recognised code, and 500 and 404 are not repeated.
  for (auto [status, corpo] : {std::pair{503, R"({"codice":"altro"})"}, std::pair{503, "<html>"}, std::pair{404, ""},
                               std::pair{500, "x"}}) {
    prova::ClientDiProva p({rispondi(static_cast<std::uint16_t>(status), corpo)});
    auto esito = p.corri(api_request(*p.client, post("/v1/keys")));
    ASSERT_TRUE(esito);
    EXPECT_EQ(esito->status, status);
    EXPECT_EQ(p.finto->inviate.size(), 1u);
  }
}

TEST(RipetizioniTest, AKeyReusedForAnotherRequestIsLoggedOnce) {
  std::vector<esecuzione::RigaDiRegistro> righe;
  esecuzione::imposta_scarico([&](const esecuzione::RigaDiRegistro& r) { righe.push_back(r); });
  prova::ClientDiProva p({rispondi(422, R"({"error":"x","codice":"idempotenza_altra_richiesta"})")});
  auto esito = p.corri(api_request(*p.client, post("/v1/keys")));
  // The sink refers to the local righe, so it is removed before the first ASSERT, which could
  // leave the function early and let the sink outlive the vector.
  esecuzione::imposta_scarico({});
  ASSERT_TRUE(esito);
  EXPECT_EQ(esito->status, 422);
  ASSERT_EQ(righe.size(), 1u);
  EXPECT_EQ(righe[0].livello, esecuzione::Livello::Errore);
  EXPECT_EQ(righe[0].area, "qv_client::net");
  EXPECT_EQ(righe[0].messaggio, "idempotenza: lo stesso identificativo per un'altra richiesta, difetto del client");
  EXPECT_EQ(righe[0].campi, (std::vector<std::pair<std::string, std::string>>{{"metodo", "POST"}}));
}

TEST(RipetizioniTest, TheGuardsStopARequestBeforeAnythingIsSent) {
  prova::ClientDiProva p;
  // The three calls share one client. This guard refuses the first; skip_sign_guard lets the
  // second through; set_passaggio stops the third although it skips the sign guard too.
  p.client->set_sign_guard([] { return std::expected<void, ErroreApi>(std::unexpected(ErroreApi{ErroreApi::Kind::RientroDaConcludere})); });
  EXPECT_EQ(p.corri(api_request(*p.client, post("/v1/keys"))),
            std::unexpected(ErroreApi{ErroreApi::Kind::RientroDaConcludere}));
  auto saltata = post("/v1/keys");
  saltata.skip_sign_guard = true;
  EXPECT_TRUE(p.corri(api_request(*p.client, std::move(saltata))));
  p.client->set_passaggio(true);
  auto passaggio = post("/v1/keys");
  passaggio.skip_sign_guard = true;
  EXPECT_EQ(p.corri(api_request(*p.client, std::move(passaggio))),
            std::unexpected(ErroreApi{ErroreApi::Kind::PassaggioInCorso}));
  // Just the second call reached the transport; a guard that ran after sending would raise this
  // count.
  EXPECT_EQ(p.finto->inviate.size(), 1u);
}

}  // namespace
}  // namespace qv::trasporto
