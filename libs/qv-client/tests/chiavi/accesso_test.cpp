
/*
 * Checks how this client publishes its access key: the signature, the counter that must grow at
 * each publication, the one retry after a conflict, and the upkeep pass that follows a backlog.
 * The fixture is a client on the test service as one device of a two-device account, with a fake
 * source for the device list. Tests set the state in the store's meta entries, run
 * publish_access_key or post_backlog_upkeep, then compare the service's request log and what it
 * holds with the meta entries left behind. A door that the service keeps refusing to withdraw
 * makes each first-contact round countable.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "chiavi/accesso.hpp"
#include "chiavi/prova_cura.hpp"
#include "qv/client/contatti.hpp"
#include "qv/client/facciata/prontezza.hpp"
#include "sessione/sfondo.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/signature.hpp"
#include "qv/esecuzione/registro.hpp"
#include "qv/protocol/comune/request_transcripts.hpp"
#include "qv/store/account/access_keys.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/servizio/controlli.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client {
namespace {

using namespace std::chrono_literals;
using test::ClientColServizio;
using test::otto_byte;

TEST(ContatoreInVigore, IsReadAfterThePhrase) {
  struct Caso {
    std::string_view testo;
    std::optional<std::uint64_t> atteso;
  };
  // Only the first occurrence of the phrase counts, with blanks allowed before the digits: "12 ...
  // 99" gives 12, and the phrase repeated gives nothing, since the search doesn't go on to the 99.
  // The last two rows are the largest 64-bit value and one more, which must give nothing and not
  // wrap to 0.
  const Caso casi[] = {
      {"epoca non avanzata, contatore in vigore: 41", 41},
      {"contatore in vigore:41 e basta", 41},
      {"contatore in vigore: \t 7x", 7},
      {"contatore in vigore: 12 contatore in vigore: 99", 12},
      {"contatore in vigore: contatore in vigore: 99", std::nullopt},
      {"contatore in vigore: abc", std::nullopt},
      {"contatore in vigore:", std::nullopt},
      {"epoca non avanzata", std::nullopt},
      {"contatore in vigore: 18446744073709551615", 18446744073709551615ull},
      {"contatore in vigore: 18446744073709551616", std::nullopt},
  };
  for (const auto& c : casi) EXPECT_EQ(parse_current_counter(c.testo), c.atteso) << c.testo;
}

TEST(FirmaDellaPubblicazione, CoversTheKeyOrItsAbsence) {
  const auto seme = servizio::prova::seme_casuale();
  const protocol::IdentityAddress a{protocol::RealmId::public_realm(), Uuid::random()};
  // Once with a key and once without. The transcript is rebuilt here from the same values, so the
  // proof verifies only if the key, or its absence, was what got signed.
  for (const std::optional<std::string>& chiave : {std::optional<std::string>("ab"), std::optional<std::string>{}}) {
    const auto p = sign_access_publication(a, "cd", chiave, 9, seme);
    EXPECT_EQ(p.key, chiave);
    EXPECT_EQ(p.epoch, 9u);
    const auto testo = *protocol::access_digest_transcript(a, "cd", chiave, 9);
    EXPECT_TRUE(crypto::verify_signature(crypto::ed25519_public_from_seed(seme), testo, p.proof));
  }
}

class ElencoDiProva final : public ElencoDeiMieiDispositivi {
 public:
  boost::asio::awaitable<std::expected<protocol::SignedDeviceList, ClientError>> fetch_account_devices(
      Engine&) override {
    if (!elenco) co_return std::unexpected(errore<Codice::rete>("giu"));
    co_return *elenco;
  }
  // Empty stands for a list that can't be fetched: the call then fails with a network error.
  std::optional<protocol::SignedDeviceList> elenco;
};

// This client is the second device of an account that the test service knows. The periodic
// first-contact loop that a pass spawns finds no engine and ends at once.
struct AccountConAccesso {
  AccountConAccesso() {
    test::come_secondo_dispositivo(c, account);
    c.engine().account_devices = elenco;
    // Tests that want the periodic loop put the engine back themselves.
    c.engine().self.reset();
  }

  Engine& engine() { return c.engine(); }
  std::expected<void, ClientError> pubblica() { return c.corri(publish_access_key(engine())); }
  // Sets the last counter used, not the next one: after epoca(40) the publication goes out with
  // 41.
  void epoca(std::uint64_t e) { ASSERT_TRUE(store::meta_put(*engine().store.lock(), "access_epoch", otto_byte(e))); }
  // Gives nothing both for a missing entry and for a failed read.
  std::optional<Bytes> meta(std::string_view k) {
    auto v = store::meta_get(*engine().store.lock(), k);
    if (!v || !*v) return std::nullopt;
    return Bytes((*v)->begin(), (*v)->end());
  }
  // Counts requests, refused ones included, so a retry after a conflict shows as two.
  std::size_t pubblicazioni() {
    std::size_t n = 0;
    for (const auto& v : c.servizio.stato().controlli().viste()) n += v == "POST /v1/access" ? 1 : 0;
    return n;
  }
  // The publication that the service accepted last, or nothing if it never accepted one.
  std::optional<servizio::AccessoPubblicato> pubblicato() { return c.servizio.stato().accesso_pubblicato(account.indirizzo); }
  Key32 chiave() { return *store::access_key_get_or_create(*engine().store.lock()); }
  // Sets the list that the account's device fetch gives: `attivi` devices, the rest revoked.
  void dispositivi_attivi(std::size_t attivi) {
    protocol::SignedDeviceList l = account.elenco;
    for (std::size_t i = attivi; i < l.devices.size(); ++i) l.devices[i].revoked_at_ms = 5;
    elenco->elenco = l;
  }
  // The pass does its work only if generazione is still the engine's session_generation.
  void corri_la_cura(std::uint64_t generazione) { c.corri(post_backlog_upkeep(engine(), generazione)); }
  // A door owed to the service that it keeps refusing to withdraw: every first-contact round
  // asks for it once.
  void dovuta_una_porta() {
    protocol::primo_contatto::StatoPrimoContatto stato;
    stato.porte_da_ritirare = {"d"};
    ASSERT_TRUE(save_primo_contatto(*engine().store.lock(), stato));
    c.servizio.stato().controlli().imponi({"/v1/porte/ritira", 400, "richiesta_illeggibile", "giu", 1000});
  }
  // The number of first-contact rounds, given that dovuta_una_porta was called before: without an
  // owed door a round leaves no such request.
  int giri() {
    const auto viste = c.servizio.stato().controlli().viste();
    return static_cast<int>(std::ranges::count(viste, std::string("POST /v1/porte/ritira")));
  }

  ClientColServizio c;
  servizio::prova::AccountDiProva account{"accesso", 2};
  std::shared_ptr<ElencoDiProva> elenco = std::make_shared<ElencoDiProva>();
};

struct PubblicazioneDellAccesso : ::testing::Test, AccountConAccesso {};

TEST_F(PubblicazioneDellAccesso, AConflictIsRetriedOnceFromTheServicesCounter) {
  epoca(40);
  ASSERT_TRUE(pubblica());
  ASSERT_EQ(pubblicato()->epoca, 41u);

  // Takes the local counter back behind the service's. The client tries 8, is refused with 41 as
  // the counter in force, and tries again with 42: two requests, and 42 is stored.
  epoca(7);
  const auto prima = pubblicazioni();
  ASSERT_TRUE(pubblica());
  EXPECT_EQ(pubblicazioni() - prima, 2u);
  EXPECT_EQ(pubblicato()->epoca, 42u);
  EXPECT_EQ(meta("access_epoch"), otto_byte(42));
  EXPECT_EQ(meta("access_da_pubblicare"), Bytes{0});
}

TEST_F(PubblicazioneDellAccesso, AConflictWithoutACounterOrASecondConflictIsTheResult) {
  // No number follows the phrase, so there is nothing to retry from: one request, and the flag
  // stays at 1 for a later attempt.
  c.servizio.stato().controlli().imponi({"/v1/access", 409, "epoca_non_avanzata", "contatore in vigore: nessuno", 1});
  auto r = pubblica();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().codice(), Codice::server);
  EXPECT_EQ(pubblicazioni(), 1u);
  EXPECT_EQ(meta("access_da_pubblicare"), Bytes{1});
  EXPECT_EQ(pubblicato(), std::nullopt);

  // Both the first try and the retry are refused. The retry used 51, and that is stored although
  // it failed, so the next publication goes out with 52.
  c.servizio.stato().controlli().imponi({"/v1/access", 409, "epoca_non_avanzata", "contatore in vigore: 50", 2});
  ASSERT_FALSE(pubblica());
  // One request from the first part and two from this one.
  EXPECT_EQ(pubblicazioni(), 3u);
  EXPECT_EQ(meta("access_epoch"), otto_byte(51));
  EXPECT_EQ(meta("access_da_pubblicare"), Bytes{1});

  ASSERT_TRUE(pubblica());
  EXPECT_EQ(pubblicato()->epoca, 52u);
  EXPECT_EQ(meta("access_da_pubblicare"), Bytes{0});
}

TEST_F(PubblicazioneDellAccesso, TheKeyGoesOutOnlyWhenAnyoneMaySendSealed) {
  ASSERT_TRUE(pubblica());
  EXPECT_EQ(pubblicato()->chiave, to_hex(chiave()));
  EXPECT_EQ(pubblicato()->digest, to_hex(crypto::sha256(chiave())));
  // With no entry stored the key is published; a 0 withholds it. The digest goes out in both cases
  // and is the same.
  ASSERT_TRUE(store::meta_put(*engine().store.lock(), "sealed_from_anyone", Bytes{0}));
  ASSERT_TRUE(pubblica());
  EXPECT_EQ(pubblicato()->chiave, std::nullopt);
  EXPECT_EQ(pubblicato()->digest, to_hex(crypto::sha256(chiave())));
}

TEST_F(PubblicazioneDellAccesso, TheUpkeepRepublishesOnceOnAnAccountAlone) {
  struct Caso {
    const char* nome;
    std::optional<std::size_t> attivi;
    bool da_pubblicare;
    bool marcato;
    std::size_t pubblicazioni;
    bool marcato_dopo;
  };
  // With two active devices nothing is published but the marker is set, so the question is
  // settled. An unreadable list leaves the marker unset, and a later pass can ask again. A
  // publication left pending goes out whatever the marker and the device count say.
  const Caso casi[] = {
      {"due dispositivi attivi", 2, false, false, 0, true},
      {"uno solo", 1, false, false, 1, true},
      {"elenco che non si legge", std::nullopt, false, false, 0, false},
      {"gia ripubblicata", 1, false, true, 0, true},
      {"pubblicazione fallita prima", 2, true, true, 1, true},
  };
  for (const auto& caso : casi) {
    // Each row gets its own account and service, since the marker and the request log would carry
    // over to the next.
    AccountConAccesso f;
    f.dovuta_una_porta();
    if (caso.attivi) f.dispositivi_attivi(*caso.attivi);
    if (caso.da_pubblicare) {
      ASSERT_TRUE(store::meta_put(*f.engine().store.lock(), "access_da_pubblicare", Bytes{1}));
    }
    if (caso.marcato) {
      ASSERT_TRUE(store::meta_put(*f.engine().store.lock(), "accesso_ripubblicato_25_settembre", as_bytes("1")));
    }
    f.corri_la_cura(f.engine().session_generation);
    EXPECT_EQ(f.pubblicazioni(), caso.pubblicazioni) << caso.nome;
    EXPECT_EQ(f.meta("accesso_ripubblicato_25_settembre").has_value(), caso.marcato_dopo) << caso.nome;
    // The first-contact round runs once in each row, whether or not something was published.
    EXPECT_EQ(f.giri(), 1) << caso.nome;
  }
}

TEST_F(PubblicazioneDellAccesso, APassOfAnEarlierConnectionDoesNothing) {
  std::vector<std::string> righe;
  std::mutex m;
  // Lines may come from other threads, hence the mutex. The sink refers to locals of this test, so
  // it is taken off again before they go.
  esecuzione::imposta_scarico([&](const esecuzione::RigaDiRegistro& r) {
    std::lock_guard l(m);
    righe.push_back(r.messaggio);
  });
  // A pending publication and an owed door give the pass work to do, so that finding no request
  // means it was skipped.
  ASSERT_TRUE(store::meta_put(*engine().store.lock(), "access_da_pubblicare", Bytes{1}));
  dovuta_una_porta();
  engine().session_generation = 3;
  corri_la_cura(2);
  esecuzione::imposta_scarico({});
  EXPECT_EQ(pubblicazioni(), 0u);
  EXPECT_EQ(giri(), 0);
  EXPECT_NE(std::find(righe.begin(), righe.end(),
                      "fine dell'arretrato saltata: la connessione che l'ha chiesta non c'e' piu'"),
            righe.end());
}

TEST_F(PubblicazioneDellAccesso, APassStartsThePeriodicFirstContactLoopOfItsSession) {
  dovuta_una_porta();
  // The loop reaches the engine through self, which the fixture had emptied.
  engine().self = test_shared_engine(c.client);
  // Its second round, the periodic loop's first, ends the session that the loop belongs to.
  std::atomic<int> ritiri{0};
  Engine* e = &engine();
  // Runs on the service's side, hence the atomic. The first withdrawal comes from the pass itself,
  // the second from the loop; raising the generation there ends the loop.
  c.servizio.stato().controlli().spia([&ritiri, e](const servizio::Richiesta& r, bool gestita) {
    if (!gestita && r.percorso == "/v1/porte/ritira" && ++ritiri == 2) ++e->session_generation;
  });
  c.corri(post_backlog_upkeep(engine(), engine().session_generation));
  // The loop runs in the background in real time, so the test polls for up to about five seconds.
  for (int i = 0; i < 1000 && giri() < 2; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(giri(), 2);
  // The spy refers to ritiri, which ends with this test.
  c.servizio.stato().controlli().spia({});
}

// A later pass waits for the earlier one: the publication the first one makes is the only one.
TEST_F(PubblicazioneDellAccesso, PassesRunOneAtATime) {
  dispositivi_attivi(1);
  dovuta_una_porta();
  // Holds one request back for 200 ms, so that the other passes start while the first is still at
  // work. If they ran together, each could find the marker missing and publish.
  c.servizio.stato().controlli().ritarda(200ms, 1);
  std::atomic<int> finite{0};
  auto ex = c.client.runtime().executor();
  for (int i = 0; i < 3; ++i) {
    // The lambda captures nothing and takes references as parameters: those live in the
    // coroutine's frame, while captures would be gone with the temporary lambda.
    esecuzione::spawn_task(ex, [](PubblicazioneDellAccesso& f, std::atomic<int>& n) -> boost::asio::awaitable<void> {
      co_await post_backlog_upkeep(f.engine(), f.engine().session_generation);
      ++n;
    }(*this, finite));
  }
  for (int i = 0; i < 1000 && finite < 3; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(finite, 3);
  EXPECT_EQ(pubblicazioni(), 1u);
  // Waiting passes are not dropped: each still makes its own first-contact round.
  EXPECT_EQ(giri(), 3);
}

}  // namespace
}  // namespace qv::client
