/*
 * Checks how a client is opened and how its entry points behave afterwards, from session start to
 * reads of the store. ConSessione puts in a clock the test sets by hand and a session that merely
 * records its generation, so start_session can be followed through its events and the generation
 * counter. The opening tests mostly write a value with one client, close it, then open the same
 * database again and look at what the new engine made of it. The last ones cover the store mutex,
 * which makes callers wait and refuses them once a holder has thrown.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <fstream>
#include <mutex>
#include <thread>

#include "allegati/stato_dell_area.hpp"
#include "prova_client.hpp"
#include "qv/client/allegati.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/esecuzione/registro.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/base/sqlite.hpp"
#include "contatti/stato_dell_area.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/comune.hpp"
#include "qv/client/sessione.hpp"
#include "qv/client/sospensione.hpp"
#include "facciata/entrata_custodita.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client {
namespace {

// A session that stays up until the test ends it.
struct SessioneFinta final : SessionLoop {
  // Returning at once does not clear session_running in the engine, so the session still counts as
  // up. Tests set that flag to false by hand to end it.
  boost::asio::awaitable<void> run(std::shared_ptr<Engine>, std::uint64_t generation) override {
    std::lock_guard lock(mutex);
    generazioni.push_back(generation);
    co_return;
  }
  // Returns a copy taken under the mutex, because run may append from another thread while the
  // test is reading.
  std::vector<std::uint64_t> avviate() {
    std::lock_guard lock(mutex);
    return generazioni;
  }
  std::mutex mutex;
  std::vector<std::uint64_t> generazioni;
};

// Holds the store lock until it returns, so callers must not be holding it. ASSERT_TRUE needs a
// function returning void, and a failure leaves this helper but not the calling test.
void registra_identita(Client& client) {
  auto store = test_engine(client).store.lock();
  protocol::IdentityAddress address{protocol::RealmId::public_realm(), *Uuid::parse("0b5c6f3e-1f7a-4c2d-9e8b-2a1d3c4b5e6f")};
  Key32 seed;
  seed.fill(1);
  Key32 dh;
  dh.fill(2);
  ASSERT_TRUE(store::identity_save(*store, address, "giulia", SecretKey32(seed), SecretKey32(dh)));
}

void metti(Client& client, std::string_view key, Bytes value) {
  ASSERT_TRUE(store::meta_put(*test_engine(client).store.lock(), key, value));
}

// The clock and the session are shared with the client and kept here as well, so the test can move
// time and read generations while the client runs. Their initialisers run before the constructor
// body that passes them on.
struct ConSessione : ::testing::Test {
  ConSessione() {
    ClientServices services;
    services.orologio = orologio;
    services.session_loop = sessione;
    client.emplace(test::apri(test::config_di_prova(), std::move(services)));
  }
  void aspetta_le_sessioni(std::size_t n) {
    // Polls up to 500 times, 2 ms apart, about one second. Running out of time is not reported
    // here, so callers compare the generations themselves.
    for (int i = 0; i < 500 && sessione->avviate().size() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Draining empties the queue, so a second call sees just the events raised since the first.
  std::vector<ClientEvent> eventi() { return drain_events(test_engine(*client)); }

  std::shared_ptr<test::OrologioDiProva> orologio = std::make_shared<test::OrologioDiProva>();
  std::shared_ptr<SessioneFinta> sessione = std::make_shared<SessioneFinta>();
  std::optional<Client> client;
};

// Builds the expected event from a bare code. The result is dereferenced unchecked, so use it with
// codes that need no fields, like the two passed in this file.
ClientEvent disconnesso(Codice codice) { return disconnected_event(*ClientError::with_fields(codice, {})); }

// The refusal comes before a generation is assigned and before an event is raised: the counter is
// still 0.
TEST_F(ConSessione, WithoutIdentityNothingStarts) {
  auto started = start_session(*client);
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(error_code(started.error()), "non_registrato");
  EXPECT_TRUE(eventi().empty());
  EXPECT_EQ(test_engine(*client).session_generation.load(), 0U);
}

TEST_F(ConSessione, OneSessionAtATime) {
  registra_identita(*client);
  // The barrier releases both threads together, so the two calls compete. Both must succeed, yet a
  // single session may start.
  std::barrier insieme(2);
  auto avvia = [&] {
    insieme.arrive_and_wait();
    EXPECT_TRUE(start_session(*client).has_value());
  };
  std::thread a(avvia), b(avvia);
  a.join();
  b.join();
  aspetta_le_sessioni(1);
  EXPECT_EQ(sessione->avviate(), std::vector<std::uint64_t>{1});
  EXPECT_EQ(test_engine(*client).session_generation.load(), 1U);

  // With a session up, a further call succeeds without effect: same generation, no event.
  EXPECT_TRUE(start_session(*client).has_value());
  EXPECT_EQ(test_engine(*client).session_generation.load(), 1U);
  EXPECT_TRUE(eventi().empty());

  // The session task ended: the next call starts generation 2.
  test_engine(*client).session_running = false;
  EXPECT_TRUE(start_session(*client).has_value());
  aspetta_le_sessioni(2);
  EXPECT_EQ(sessione->avviate(), (std::vector<std::uint64_t>{1, 2}));
}

TEST_F(ConSessione, ASuspendedAccountProbesOncePerInterval) {
  registra_identita(*client);
  // The interval is 300,000 ms, counted from this moment. At 299,999 the start is held back, and
  // one millisecond later a probe goes out as generation 1.
  note_session_error(test_engine(*client), errore<Codice::account_sospeso>());
  // Noticing the suspension counts as the last attempt.
  EXPECT_TRUE(start_session(*client).has_value());
  // A start that is held back still returns success; the caller learns of the suspension through
  // the disconnected event.
  EXPECT_EQ(eventi(), std::vector{disconnesso(Codice::account_sospeso)});

  orologio->ms += 299'999;
  EXPECT_TRUE(start_session(*client).has_value());
  EXPECT_EQ(eventi().size(), 1U);
  EXPECT_EQ(test_engine(*client).session_generation.load(), 0U);

  orologio->ms += 1;
  EXPECT_TRUE(start_session(*client).has_value());
  EXPECT_TRUE(eventi().empty());
  EXPECT_EQ(test_engine(*client).session_generation.load(), 1U);

  // Within the interval of that probe, whether or not it still runs.
  test_engine(*client).session_running = false;
  // The probe restarted the interval, so 10 ms later another start is held back even though no
  // session is running.
  orologio->ms += 10;
  EXPECT_TRUE(start_session(*client).has_value());
  EXPECT_EQ(eventi(), std::vector{disconnesso(Codice::account_sospeso)});
  EXPECT_EQ(test_engine(*client).session_generation.load(), 1U);
}

TEST_F(ConSessione, AClockSetBackCountsAsNoTimePassed) {
  registra_identita(*client);
  note_session_error(test_engine(*client), errore<Codice::account_sospeso>());
  // The clock now reads earlier than the recorded attempt. Elapsed time must count as zero here,
  // since an unsigned difference would wrap to a huge value and let the connection through.
  orologio->ms -= 1'000'000;
  EXPECT_FALSE(connect_allowed(test_engine(*client)));
  // This brings the clock to 299,999 ms after the recorded attempt. The refusal above must not
  // have moved that record to the earlier time, or the interval would already be over.
  orologio->ms += 1'000'000 + 299'999;
  EXPECT_FALSE(connect_allowed(test_engine(*client)));
  orologio->ms += 1;
  EXPECT_TRUE(connect_allowed(test_engine(*client)));
}

// Unlike a suspension, this state has no probe interval: both starts report the event and leave
// the generation at 0.
TEST_F(ConSessione, ASupersededDeviceNeverReconnects) {
  registra_identita(*client);
  note_session_error(test_engine(*client), errore<Codice::dispositivo_superato>());
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(start_session(*client).has_value());
    EXPECT_EQ(eventi(), std::vector{disconnesso(Codice::dispositivo_superato)});
  }
  EXPECT_EQ(test_engine(*client).session_generation.load(), 0U);
  // Other errors leave the state alone.
  note_session_error(test_engine(*client), errore<Codice::rete>("giu"));
  // The guard covers suspension alone, so it lets a superseded device through; it is start_session
  // that holds such a device back.
  EXPECT_TRUE(suspension_guard(test_engine(*client)).has_value());
}

TEST_F(ConSessione, TheSuspensionMarkFollowsTheState) {
  // The outer result tells whether the read worked and the inner optional whether the key exists,
  // so a missing mark can be told apart from a stored 0.
  auto mark = [&]() -> std::optional<Bytes> {
    auto value = store::meta_get(*test_engine(*client).store.lock(), kMetaAccountSospeso);
    if (!*value) return std::nullopt;
    return Bytes((*value)->begin(), (*value)->end());
  };
  // Clearing an account that was never suspended writes nothing. After a real suspension the mark
  // is set to 0 and stays in the store, as checked below.
  clear_suspension(test_engine(*client));
  EXPECT_EQ(mark(), std::nullopt);

  note_session_error(test_engine(*client), errore<Codice::account_sospeso>());
  EXPECT_EQ(mark(), Bytes{1});
  EXPECT_EQ(suspension_guard(test_engine(*client)).error(), errore<Codice::account_sospeso>());

  clear_suspension(test_engine(*client));
  EXPECT_EQ(mark(), Bytes{0});
  EXPECT_TRUE(suspension_guard(test_engine(*client)).has_value());
  EXPECT_TRUE(connect_allowed(test_engine(*client)));
}

// The order is suspension guard, then argument check, then body. While suspended, the check is not
// even called, so its username error cannot hide the suspension.
TEST_F(ConSessione, AGuardedEntryRefusesBeforeLookingAtItsArguments) {
  note_session_error(test_engine(*client), errore<Codice::account_sospeso>());
  bool checked = false;
  auto check = [&]() -> std::expected<int, ClientError> {
    checked = true;
    return std::unexpected(errore<Codice::username_caratteri>());
  };
  auto body = [](int) -> boost::asio::awaitable<std::expected<int, ClientError>> { co_return 1; };
  auto result = guarded_entry(*client, check, body);
  EXPECT_EQ(result.error(), errore<Codice::account_sospeso>());
  EXPECT_FALSE(checked);

  // A store-only entry still works.
  EXPECT_FALSE(has_own_identity(*client));

  clear_suspension(test_engine(*client));
  EXPECT_EQ(guarded_entry(*client, check, body).error(), errore<Codice::username_caratteri>());
  // The value returned by the check becomes the argument of the body: 41 goes in and 42 comes out.
  auto ok = [] { return std::expected<int, ClientError>(41); };
  auto plus_one = [](int n) -> boost::asio::awaitable<std::expected<int, ClientError>> { co_return n + 1; };
  EXPECT_EQ(guarded_entry(*client, ok, plus_one), 42);
}

// The first byte decides, and only 1 means suspended: {1, 0} counts, while {2}, {0}, an empty
// value and a missing key do not.
TEST(SuspensionAtOpen, TheStoredByteDecides) {
  test::TemporaryFolder cartella;
  auto db = cartella.path / "morvane.qvdb";
  struct Caso {
    std::optional<Bytes> valore;
    bool sospeso;
  };
  const Caso casi[] = {{std::nullopt, false}, {Bytes{}, false}, {Bytes{0}, false}, {Bytes{2}, false}, {Bytes{1}, true}, {Bytes{1, 0}, true}};
  for (const auto& c : casi) {
    {
      auto client = test::apri(test::config_di_prova(db));
      auto store = test_engine(client).store.lock();
      // The cases share one database, so each one writes its value or deletes the key, and nothing
      // carries over from the case before. The lock is declared after the client and is therefore
      // released before the client closes.
      if (c.valore) {
        ASSERT_TRUE(store::meta_put(*store, kMetaAccountSospeso, *c.valore));
      } else {
        ASSERT_TRUE(store::meta_delete(*store, kMetaAccountSospeso));
      }
    }
    auto reopened = test::apri(test::config_di_prova(db));
    EXPECT_EQ(!suspension_guard(test_engine(reopened)).has_value(), c.sospeso) << c.valore.value_or(Bytes{9}).size();
  }
}

// Custodian addresses come as a full set of three or not at all, and two make the opening fail.
// The double slash at the end of each address must be gone from base_url.
TEST(OpenClient, CustodiansAreNoneOrThree) {
  for (std::size_t n : {0U, 3U}) {
    auto config = test::config_di_prova();
    for (std::size_t i = 0; i < n; ++i) config.custodian_urls.push_back("https://custode-" + std::to_string(i) + ".invalid//");
    auto client = open_client(std::move(config), test::chiave_di_prova());
    ASSERT_TRUE(client.has_value()) << error_text(client.error());
    ASSERT_EQ(test_engine(*client).custodians.size(), n);
    if (n == 3) {
      EXPECT_EQ(test_engine(*client).custodians[0]->base_url(), "https://custode-0.invalid");
    }
  }
  auto config = test::config_di_prova();
  config.custodian_urls = {"https://a.invalid", "https://b.invalid"};
  auto client = open_client(std::move(config), test::chiave_di_prova());
  ASSERT_FALSE(client.has_value());
  EXPECT_EQ(error_text(client.error()),
            "errore di backup: i custodi configurati sono 2, ma ne servono 3: un elenco incompleto lascerebbe gli altri "
            "sul server di base senza dirlo");
}

TEST(OpenClient, AWrongKeyDoesNotOpen) {
  test::TemporaryFolder cartella;
  auto db = cartella.path / "morvane.qvdb";
  { auto first = test::apri(test::config_di_prova(db)); }
  // The first client has created the database under the usual key and is closed by now, so the
  // refusal comes from the key and not from a missing file.
  Key32 other;
  other.fill(0x11);
  auto client = open_client(test::config_di_prova(db), SecretKey32(other));
  ASSERT_FALSE(client.has_value());
  EXPECT_EQ(error_code(client.error()), "magazzino_non_si_apre");
}

TEST(OpenClient, TheServiceNamesStartFromTheConfiguredAddress) {
  auto config = test::config_di_prova();
  // Capitals and trailing slashes do not stop the address from being recognised as a listed name;
  // it is then used in lower case without slashes.
  config.service_base_url = "HTTPS://Servizio.Morvane.Invalid///";
  auto listed = open_client(std::move(config), test::chiave_di_prova());
  ASSERT_TRUE(listed.has_value());
  auto rotation = test_engine(*listed).net->rotation();
  EXPECT_TRUE(rotation.follows_name_list);
  EXPECT_EQ(rotation.current, "https://servizio.morvane.invalid");
  EXPECT_TRUE(test_engine(*listed).net->static_list_address().has_value());

  auto own = test::config_di_prova();
  // An address outside the list loses its trailing slashes but keeps its capitals. It is the sole
  // name in the rotation, with no list to follow.
  own.service_base_url = "https://Altro.Example//";
  auto unlisted = open_client(std::move(own), test::chiave_di_prova());
  ASSERT_TRUE(unlisted.has_value());
  rotation = test_engine(*unlisted).net->rotation();
  EXPECT_FALSE(rotation.follows_name_list);
  EXPECT_EQ(rotation.names, std::vector<std::string>{"https://Altro.Example"});
  EXPECT_EQ(rotation.current, "https://Altro.Example");
  EXPECT_FALSE(test_engine(*unlisted).net->static_list_address().has_value());
}

// A remembered name is taken up at opening if the list still has it. Otherwise the configured
// address is used and last_answered stays empty, so the stale name is not kept as the last that
// replied.
TEST(OpenClient, TheLastValidNameIsUsedWhileTheListHasIt) {
  test::TemporaryFolder cartella;
  auto db = cartella.path / "morvane.qvdb";
  struct Caso {
    std::string ultimo;
    std::string corrente;
    bool ricordato;
  };
  const Caso casi[] = {
      {"https://servizio-due.morvane.invalid", "https://servizio-due.morvane.invalid", true},
      {"https://sparito.morvane.invalid", "https://servizio.morvane.invalid", false},
  };
  for (const auto& c : casi) {
    {
      auto client = test::apri(test::config_di_prova(db));
      metti(client, "riserva_ultimo_nome_valido", Bytes(c.ultimo.begin(), c.ultimo.end()));
    }
    auto config = test::config_di_prova(db);
    config.service_base_url = "https://servizio.morvane.invalid";
    auto client = test::apri(std::move(config));
    auto rotation = test_engine(client).net->rotation();
    EXPECT_EQ(rotation.current, c.corrente);
    EXPECT_EQ(rotation.last_answered.has_value(), c.ricordato);
  }
}

// Gives what it was told to.
struct ScadenzaDiProva final : SeveredExpiry {
  explicit ScadenzaDiProva(std::expected<std::uint64_t, ClientError> esito) : dato(std::move(esito)) {}
  std::expected<std::uint64_t, ClientError> scadi_recisi(Engine&) override { return dato; }
  std::expected<std::uint64_t, ClientError> dato;
};

TEST(OpenClient, TheSeveredExpiryCountsAndAFailureOnlyLogs) {
  ClientServices contati;
  contati.severed_expiry = std::make_shared<ScadenzaDiProva>(3U);
  // The temporary client lives until the end of this statement, which keeps the reference into its
  // engine valid while the counter is read.
  EXPECT_EQ(stato_di(test_engine(test::apri(test::config_di_prova(), std::move(contati))).contatti).recisi_distrutti.load(), 3U);

  std::vector<esecuzione::RigaDiRegistro> righe;
  // Installed after the successful case, so the single line counted below belongs to the failing
  // one. The failure does not stop the client from opening, and the counter stays at 0.
  esecuzione::imposta_scarico([&righe](const esecuzione::RigaDiRegistro& r) { righe.push_back(r); });
  ClientServices fallita;
  fallita.severed_expiry = std::make_shared<ScadenzaDiProva>(std::unexpected(errore<Codice::rete>("giu")));
  auto client = open_client(test::config_di_prova(), test::chiave_di_prova(), std::move(fallita));
  esecuzione::imposta_scarico({});
  ASSERT_TRUE(client.has_value());
  EXPECT_EQ(stato_di(test_engine(*client).contatti).recisi_distrutti.load(), 0U);
  ASSERT_EQ(righe.size(), 1U);
  EXPECT_EQ(righe[0].messaggio, "la scadenza dei recisi si riprova alla prossima");
}

// The lower bound is 2^32. The upper one is 2^52 - 2^32 - 1, that is 4,503,599,627,370,496 -
// 4,294,967,296 - 1 = 4,503,595,332,403,199. The counter holds the last number used, hence the +
// 1, and twenty openings sample the starting point.
TEST(OpenClient, TheFirstUploadIdLiesInItsRange) {
  for (int i = 0; i < 20; ++i) {
    auto client = test::apri(test::config_di_prova());
    auto id = stato_di(test_engine(client).allegati).caricamenti.lock()->ultimo_numero + 1;
    EXPECT_GE(id, 4'294'967'296U);
    EXPECT_LE(id, 4'503'595'332'403'199U);
  }
}

// Opening the client creates the folder; the test does not make it.
TEST(OpenClient, TheMediaFolderSitsBesideTheDatabase) {
  test::TemporaryFolder cartella;
  auto client = test::apri(test::config_di_prova(cartella.path / "morvane.qvdb"));
  EXPECT_EQ(test_engine(client).media.cartella, cartella.path / "media");
  EXPECT_TRUE(std::filesystem::is_directory(cartella.path / "media"));
}

TEST(OpenClient, ADetachedDeviceLosesItsMediaOnlyWhenNothingElseIsLeft) {
  struct Caso {
    std::size_t byte;
    bool identita;
    bool tolti;
  };
  // The media go only with a marker of exactly 8 bytes and no identity in the store. At 7 or 9
  // bytes the marker does not read as a time, and with an identity present the files may still be
  // needed, so they stay.
  const Caso casi[] = {{8, false, true}, {7, false, false}, {9, false, false}, {8, true, false}};
  for (const auto& c : casi) {
    test::TemporaryFolder cartella;
    auto db = cartella.path / "morvane.qvdb";
    auto file = cartella.path / "media" / "foto";
    {
      auto client = test::apri(test::config_di_prova(db));
      metti(client, "staccato_v1", Bytes(c.byte, 0));
      if (c.identita) registra_identita(client);
      // The media folder exists because the client above is already open. The temporary stream
      // closes at the end of the statement, so the file is complete before the reopening.
      std::ofstream(file) << "x";
    }
    auto reopened = test::apri(test::config_di_prova(db));
    EXPECT_EQ(!std::filesystem::exists(file), c.tolti) << c.byte << c.identita;
    // The contents are removed but the folder itself must be there for later downloads.
    EXPECT_TRUE(std::filesystem::is_directory(cartella.path / "media"));
  }
}

TEST(OpenClient, TheWaitingReentryGoesWhenItNoLongerReadsOrItsTimeHasCome) {
  constexpr std::uint64_t kOra = 1'700'000'000'000;
  struct Caso {
    std::string valore;
    bool resta;
  };
  // An entry stays if its expiry is later than now: 1700000000001 stays and 1700000000000, equal
  // to the clock, goes. A missing expiry is accepted, and so is an array with the fields in order.
  // A missing indice, text after the closing brace or a value that is not JSON removes the entry.
  const Caso casi[] = {
      {R"({"scade_ms":1700000000001,"seme":"s","indice":"i"})", true},
      {R"({"seme":"s","indice":"i"})", true},
      {R"([1700000000001,"s","i"])", true},
      {R"({"scade_ms":1700000000000,"seme":"s","indice":"i"})", false},
      {R"({"scade_ms":5,"seme":"s","indice":"i"})", false},
      {R"({"scade_ms":1700000000001,"seme":"s"})", false},
      {R"({"seme":"s","indice":"i"} x)", false},
      {"attesa", false},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.valore);
    test::TemporaryFolder cartella;
    auto db = cartella.path / "morvane.qvdb";
    {
      auto client = test::apri(test::config_di_prova(db));
      // Written once this client is already open, so the value is first judged by the reopening
      // below, under the fixed clock.
      metti(client, "rientro_in_attesa_v1", Bytes(c.valore.begin(), c.valore.end()));
    }
    ClientServices servizi;
    auto orologio = std::make_shared<test::OrologioDiProva>();
    // Set before opening, because the expiry is compared while the client opens.
    orologio->ms = kOra;
    servizi.orologio = orologio;
    auto reopened = test::apri(test::config_di_prova(db), std::move(servizi));
    auto letto = store::meta_get(*test_engine(reopened).store.lock(), "rientro_in_attesa_v1");
    ASSERT_TRUE(letto);
    EXPECT_EQ(letto->has_value(), c.resta);
  }
}

TEST(OwnIdentity, ReadsOfAStoreWithAndWithoutIdentity) {
  auto client = test::apri(test::config_di_prova());
  // Without an identity the two reads fail differently: loading it gives non_registrato, while
  // asking for the device id gives a store error.
  EXPECT_EQ(load_own_identity(client).error(), errore<Codice::non_registrato>());
  EXPECT_EQ(error_code(this_device_id(client).error()), "magazzino");
  EXPECT_FALSE(has_own_identity(client));

  registra_identita(client);
  EXPECT_EQ(load_own_identity(client)->username, "giulia");
  EXPECT_TRUE(this_device_id(client).has_value());
  EXPECT_TRUE(has_own_identity(client));

  // An empty value still counts as registered, so has_own_identity does not depend on the contents
  // being readable.
  metti(client, "identity", Bytes{});
  EXPECT_TRUE(has_own_identity(client));
}

TEST(OwnIdentity, AStoreThatCannotBeReadCountsAsRegisteredAndIsLogged) {
  auto client = test::apri(test::config_di_prova());
  std::vector<esecuzione::RigaDiRegistro> righe;
  esecuzione::imposta_scarico([&righe](const esecuzione::RigaDiRegistro& r) { righe.push_back(r); });
  // Dropping the table makes the read itself fail. The answer is then true, so a store fault is
  // not mistaken for a new, unregistered client.
  ASSERT_TRUE(test_engine(client).store.lock()->connection().exec("DROP TABLE meta"));
  EXPECT_TRUE(has_own_identity(client));
  EXPECT_TRUE(has_own_identity(client));
  esecuzione::imposta_scarico({});
  // Both calls log the failure; the second is not silenced by the first.
  ASSERT_EQ(righe.size(), 2U);
  EXPECT_EQ(righe[0].area, "qv_client::engine");
  ASSERT_EQ(righe[0].campi.size(), 1U);
  EXPECT_EQ(righe[0].campi[0].first, "errore");
  EXPECT_NE(righe[0].campi[0].second.find("meta"), std::string::npos);
}

TEST(OwnIdentity, TheDetachmentTimeIsEightBigEndianBytes) {
  auto client = test::apri(test::config_di_prova());
  using Letto = std::expected<std::optional<std::uint64_t>, ClientError>;
  EXPECT_EQ(read_staccato(client), Letto(std::nullopt));
  // The seventh byte is worth 256 and the last one 1, so 1 and 0 give 256. Nine bytes read as no
  // time at all, not as an error.
  metti(client, "staccato_v1", Bytes{0, 0, 0, 0, 0, 0, 1, 0});
  EXPECT_EQ(read_staccato(client), Letto(256U));
  metti(client, "staccato_v1", Bytes(9, 1));
  EXPECT_EQ(read_staccato(client), Letto(std::nullopt));
}

TEST(StoreEntry, WaitsForTheStoreMutexHolder) {
  auto client = test::apri(test::config_di_prova());
  std::atomic<bool> answered{false};
  // Declared outside the block so that join runs after the lock is released; joining while still
  // holding it would wait forever.
  std::thread entry;
  {
    auto held = test_engine(client).store.lock();
    entry = std::thread([&] {
      has_own_identity(client);
      answered = true;
    });
    // Gives the other thread time to reach the mutex. The flag must still be false, since the lock
    // is held here.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(answered);
  }
  entry.join();
  EXPECT_TRUE(answered);
}

TEST(StoreEntry, AHolderStoppedMidUpdateStopsEveryLaterCall) {
  auto client = test::apri(test::config_di_prova());
  // The exception reaches the caller unchanged, but it also marks the mutex, because the holder
  // may have left an update half done.
  EXPECT_THROW(store_entry(test_engine(client), [](store::Store&) -> int { throw std::runtime_error("a meta"); }),
               std::runtime_error);
  try {
    // This call answers true when a read fails, but here it must throw: a stopped mutex is not
    // treated as an ordinary read error.
    has_own_identity(client);
    ADD_FAILURE() << "the call went on";
  } catch (const esecuzione::ChiamataFermata& e) {
    EXPECT_STREQ(e.what(), "mutex");
  }
}

}  // namespace
}  // namespace qv::client
