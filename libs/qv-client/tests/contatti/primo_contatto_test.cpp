/*
 * Tests the record of permissions for a first contact: how it is loaded, saved, imported and kept
 * up. The record sits under one meta key, and an unreadable one is set aside under a second key
 * while work goes on from an empty record. The fixture collects log lines and reads the raw meta
 * text, so a test can tell an unchanged record from a changed one. Its helpers take the store lock
 * for one call, so a test that holds the lock must leave that block before using them. The last
 * test drives the background rounds with a clock that does not really wait.
 */
#include "contatti/primo_contatto.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "contatti_di_prova.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/client/contatti.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/esecuzione/registro.hpp"
#include "qv/store/account/access_keys.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::test {
namespace {

using protocol::primo_contatto::Chiave;
using protocol::primo_contatto::Dato;
using protocol::primo_contatto::SpecieDato;
using protocol::primo_contatto::StatoPrimoContatto;

// The optional time marks a key as replaced, which takes it out of the live ones.
Dato dato(std::string digest, std::string a, SpecieDato specie, std::uint64_t dato_ms,
          std::optional<std::uint64_t> sostituito_ms = std::nullopt) {
  return {{{}, std::move(digest)}, std::move(a), {specie}, dato_ms, sostituito_ms, false, false};
}

struct PrimoContattoTest : ContattiTest {
  // The sink captures this fixture, so the destructor must remove it; a line logged later would be
  // pushed into a vector that is gone.
  PrimoContattoTest() {
    esecuzione::imposta_scarico([this](const esecuzione::RigaDiRegistro& r) { righe.push_back(r.messaggio); });
  }
  ~PrimoContattoTest() override { esecuzione::imposta_scarico({}); }

  void scrivi(std::string_view chiave, std::string_view testo) {
    auto store = engine().store.lock();
    ASSERT_TRUE(store::meta_put(*store, chiave, as_bytes(testo)));
  }
  // GCC 12 at -O1 takes the copied value's vector for uninitialised (the PCH drops libstdc++'s pragma).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  std::optional<std::string> leggi(std::string_view chiave) {
    auto store = engine().store.lock();
    auto v = *store::meta_get(*store, chiave);
    if (!v) return std::nullopt;
    return std::string(as_text(*v));
  }
#pragma GCC diagnostic pop

  void salva(const StatoPrimoContatto& stato) {
    auto store = engine().store.lock();
    ASSERT_TRUE(save_primo_contatto(*store, stato));
  }
  StatoPrimoContatto stato() {
    auto store = engine().store.lock();
    return *load_primo_contatto(*store);
  }
  std::optional<Key32> chiave_di_accesso(const protocol::IdentityAddress& peer) {
    auto store = engine().store.lock();
    return *store::peer_access_key_get(*store, peer);
  }

  std::vector<std::string> righe;
};

TEST_F(PrimoContattoTest, AnEmptyStoreGivesTheEmptyRecord) {
  auto store = engine().store.lock();
  EXPECT_EQ(load_primo_contatto(*store), StatoPrimoContatto{});
}

// Every writer loads first: an unreadable record must not stop them for good.
TEST_F(PrimoContattoTest, AnUnreadableRecordIsKeptAsideAndWorkGoesOn) {
  // The entry lacks required fields, so the text is valid JSON that still fails to load.
  const std::string rotto = R"({"dati":[{"chiave":"ab"}]})";
  scrivi(kMetaPrimoContatto, rotto);
  {
    auto store = engine().store.lock();
    auto stato = load_primo_contatto(*store);
    ASSERT_TRUE(stato) << error_text(stato.error());
    EXPECT_EQ(*stato, StatoPrimoContatto{});
    // Saving over the empty record and reading 4 back shows that the bad text no longer stands in
    // the way.
    stato->revoche_viste = 4;
    ASSERT_TRUE(save_primo_contatto(*store, *stato));
    EXPECT_EQ(load_primo_contatto(*store)->revoche_viste, 4U);
  }
  EXPECT_EQ(leggi(kMetaPrimoContattoIlleggibile), rotto);
  // Two loads but one line: the second finds the record just saved.
  EXPECT_EQ(std::ranges::count(righe, "primo contatto: stato illeggibile messo da parte"), 1);
  const auto strict = parse_primo_contatto(as_bytes(rotto));
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error().codice(), Codice::backup);
  EXPECT_TRUE(error_text(strict.error()).starts_with("errore di backup: lo stato del primo contatto non si legge: "));
}

TEST_F(PrimoContattoTest, SeveringMarksOnlyAnExistingGroupDoorForRenewal) {
  // With no record there is no door to renew, and none may be created.
  primo_contatto_after_sever(engine());
  EXPECT_EQ(leggi(kMetaPrimoContatto), std::nullopt);
  StatoPrimoContatto con_porta;
  con_porta.porta_dei_gruppi = protocol::primo_contatto::Chiave{{}, "d"};
  {
    auto store = engine().store.lock();
    ASSERT_TRUE(save_primo_contatto(*store, con_porta));
  }
  primo_contatto_after_sever(engine());
  auto store = engine().store.lock();
  EXPECT_TRUE(load_primo_contatto(*store)->rinnova_porta_dei_gruppi);
}

TEST(LivePersonalPermission, PicksTheLatestCurrentPersonalKey) {
  struct Caso {
    const char* nome;
    std::vector<Dato> dati;
    std::optional<std::string> atteso;
  };
  const std::vector<Caso> casi = {
      {"nothing given", {}, std::nullopt},
      {"another recipient", {dato("x", "bob", SpecieDato::Contatto, 5)}, std::nullopt},
      {"replaced keys are never live", {dato("x", "ada", SpecieDato::Contatto, 5, 6)}, std::nullopt},
      {"a group key is not personal", {dato("x", "ada", SpecieDato::Gruppo, 5)}, std::nullopt},
      {"the latest wins",
       {dato("new", "ada", SpecieDato::Risposta, 9), dato("old", "ada", SpecieDato::Contatto, 5)},
       "new"},
      {"on equal times the later in the list",
       {dato("first", "ada", SpecieDato::Contatto, 5), dato("second", "ada", SpecieDato::Contatto, 5)},
       "second"},
  };
  for (const auto& c : casi) {
    StatoPrimoContatto s;
    s.dati = c.dati;
    // The result points into the record, so it must be read while s lives; null means no live key.
    const Dato* live = live_personal_permission(s, "ada");
    EXPECT_EQ(live ? std::optional<std::string>(live->chiave.digest) : std::nullopt, c.atteso) << c.nome;
  }
}

TEST_F(PrimoContattoTest, TheSameDoorOfTheSamePeerAlwaysGetsTheSameKey) {
  const auto bob = contatto("bob", 9).address;
  Key32 porta{};
  porta.fill(7);
  auto prima = outgoing_door_key(engine(), bob, porta);
  ASSERT_TRUE(prima);
  // The stored text is compared around the second call: the same door must neither get another key
  // nor change the record.
  const auto salvato = leggi(kMetaPrimoContatto);
  auto seconda = outgoing_door_key(engine(), bob, porta);
  ASSERT_TRUE(seconda);
  EXPECT_EQ(*prima, *seconda);
  EXPECT_EQ(leggi(kMetaPrimoContatto), salvato);
  const auto s = stato();
  ASSERT_EQ(s.uscenti.size(), 1U);
  EXPECT_EQ(s.uscenti[0].a, protocol::address_to_text(bob));
  // The record names the door by the hash of its key, and the outgoing key's digest is likewise
  // the hash of the key returned.
  EXPECT_EQ(s.uscenti[0].porta, to_hex(crypto::sha256(porta)));
  EXPECT_EQ(s.uscenti[0].chiave.digest, to_hex(crypto::sha256(*prima)));

  Key32 altra{};
  altra.fill(8);
  EXPECT_NE(*outgoing_door_key(engine(), bob, altra), *prima);
}

TEST_F(PrimoContattoTest, OnlyAnAccessKeyWeMadeForThePeersDoorIsForgotten) {
  const auto bob = contatto("bob", 9).address;
  const auto eve = contatto("eve", 11).address;
  Key32 porta{};
  porta.fill(7);
  // Bob's stored access key is the one made here for his door, while Eve's has no matching entry
  // among the outgoing keys. Forgetting therefore clears the first and leaves the second.
  const Key32 nostra = *outgoing_door_key(engine(), bob, porta);
  Key32 altra{};
  altra.fill(1);
  {
    auto store = engine().store.lock();
    ASSERT_TRUE(store::peer_access_key_put(*store, bob, nostra, 1, true, false));
    ASSERT_TRUE(store::peer_access_key_put(*store, eve, altra, 1, true, false));
  }
  ASSERT_TRUE(forget_door_access_keys(engine(), eve));
  EXPECT_EQ(chiave_di_accesso(eve), altra);
  ASSERT_TRUE(forget_door_access_keys(engine(), bob));
  EXPECT_EQ(chiave_di_accesso(bob), std::nullopt);
}

TEST_F(PrimoContattoTest, AnImportedStateIsAdoptedOnlyByAnAccountWithNothingGiven) {
  const auto bob = contatto("bob", 9).address;
  StatoPrimoContatto copia;
  // The reserve is not taken over: A and B end up in the removal list with time 0, after X, which
  // keeps its 5.
  copia.serbatoio = {Chiave{{}, "A"}, Chiave{{}, "B"}};
  copia.da_togliere = {{"X", 5}};
  // This field and the next three must not survive the import; each gets a value so that the empty
  // ones below prove something.
  copia.dispositivi_pronti = {"00112233445566778899aabbccddeeff"};
  copia.annunciata_a = {"00112233445566778899aabbccddeeff"};
  copia.ricarica_dal_ms = 7;
  copia.app_vecchia_per_le_prove = true;
  Key32 ricevuta{};
  ricevuta.fill(6);
  // Received keys go to the peers' access keys. The second name is no address and is passed over
  // without failing the import.
  copia.ricevuti = {{protocol::address_to_text(bob), ricevuta}, {"non un indirizzo", ricevuta}};
  copia.dati = {dato("d", "bob", SpecieDato::Contatto, 3)};
  // Trailing blanks are accepted; the next test shows that other trailing text is not.
  const std::string testo = protocol::json::to_json(copia) + " \n\t\r";

  {
    auto store = engine().store.lock();
    // A copy without this state is a success that writes nothing.
    ASSERT_TRUE(adopt_imported_primo_contatto(*store, std::nullopt, 100));
  }
  EXPECT_EQ(leggi(kMetaPrimoContatto), std::nullopt);
  {
    auto store = engine().store.lock();
    ASSERT_TRUE(adopt_imported_primo_contatto(*store, testo, 100));
  }
  const auto s = stato();
  EXPECT_TRUE(s.serbatoio.empty());
  EXPECT_EQ(s.da_togliere, (std::vector<std::pair<std::string, std::uint64_t>>{{"X", 5}, {"A", 0}, {"B", 0}}));
  EXPECT_TRUE(s.dispositivi_pronti.empty());
  EXPECT_TRUE(s.annunciata_a.empty());
  EXPECT_EQ(s.ricarica_dal_ms, std::nullopt);
  EXPECT_FALSE(s.app_vecchia_per_le_prove);
  EXPECT_EQ(s.dati, copia.dati);
  EXPECT_EQ(chiave_di_accesso(bob), ricevuta);

  // Now permissions are given here: another copy changes nothing.
  const auto prima = leggi(kMetaPrimoContatto);
  StatoPrimoContatto altra;
  // The adopted record holds a given permission, so the account no longer counts as empty and this
  // 9 must not arrive.
  altra.revoche_viste = 9;
  {
    auto store = engine().store.lock();
    ASSERT_TRUE(adopt_imported_primo_contatto(*store, protocol::json::to_json(altra), 100));
  }
  EXPECT_EQ(leggi(kMetaPrimoContatto), prima);
}

TEST_F(PrimoContattoTest, AnUnreadableImportedStateIsLoggedAndTheLocalOneStays) {
  StatoPrimoContatto locale;
  // Nothing is given in this record, so the import is tried, and what stops it is the text alone.
  locale.revoche_viste = 3;
  salva(locale);
  {
    auto store = engine().store.lock();
    ASSERT_TRUE(adopt_imported_primo_contatto(*store, protocol::json::to_json(StatoPrimoContatto{}) + "x", 1));
  }
  EXPECT_EQ(stato(), locale);
  EXPECT_EQ(std::ranges::count(righe, "primo contatto: lo stato nella copia non si legge, si riparte da vuoto"), 1);
}

TEST_F(PrimoContattoTest, NotingTheServiceWithoutDoorsWritesOnlyAChange) {
  {
    auto store = engine().store.lock();
    // The flag is already false by default, so no record may appear.
    note_server_senza_porte(*store, false);
  }
  EXPECT_EQ(leggi(kMetaPrimoContatto), std::nullopt);
  {
    auto store = engine().store.lock();
    note_server_senza_porte(*store, true);
    EXPECT_FALSE(primo_contatto_holds_access_key(*store));
  }
  EXPECT_TRUE(stato().server_senza_porte);
}

TEST_F(PrimoContattoTest, TheUpkeepRoundOnlyReadsTheState) {
  ASSERT_TRUE(primo_contatto_upkeep(engine()));
  EXPECT_EQ(leggi(kMetaPrimoContatto), std::nullopt);

  StatoPrimoContatto in_sospeso;
  // Work is pending in seven fields, yet a round leaves the stored text as it was.
  in_sospeso.da_togliere = {{"p", 0}};
  in_sospeso.porte_da_ritirare = {"d"};
  in_sospeso.da_consegnare = {{"bob", 1}};
  in_sospeso.migrazione = {{"bob", 1}};
  in_sospeso.rinnova_porta_dei_gruppi = true;
  in_sospeso.versione_diversa = std::pair<std::uint64_t, std::uint64_t>{7, 1};
  in_sospeso.ricarica_dal_ms = 1;
  salva(in_sospeso);
  const auto prima = leggi(kMetaPrimoContatto);
  ASSERT_TRUE(primo_contatto_upkeep(engine()));
  EXPECT_EQ(leggi(kMetaPrimoContatto), prima);

  // An unreadable record does not stop the round, and stays aside untouched.
  scrivi(kMetaPrimoContatto, "{");
  // Loading copies the bad text aside but leaves the original in place; it is a later save that
  // replaces it.
  ASSERT_TRUE(primo_contatto_upkeep(engine()));
  EXPECT_EQ(leggi(kMetaPrimoContatto), "{");
  EXPECT_EQ(leggi(kMetaPrimoContattoIlleggibile), "{");
}

TEST_F(PrimoContattoTest, TheSessionsUpkeepStepRunsTheRound) {
  // The bad record serves as a probe: the copy set aside shows that the session step really loaded
  // the state.
  scrivi(kMetaPrimoContatto, "{");
  ASSERT_TRUE(esecuzione::block_on(client->runtime(), primo_contatto_session_round(engine())));
  EXPECT_EQ(leggi(kMetaPrimoContattoIlleggibile), "{");
}

// Each wait is asked for at the clock's own now; the session ends during the third.
class OrologioDelleAttese final : public esecuzione::Orologio {
 public:
  explicit OrologioDelleAttese(Engine* e) : engine(e) {}
  // Now is fixed at the epoch, so the time asked for in each wait is the length of the pause
  // itself.
  esecuzione::Istante adesso() const override { return {}; }
  std::uint64_t unix_ms() const override { return 0; }
  boost::asio::awaitable<void> fino_a(esecuzione::Istante quando) override {
    attese.push_back(quando.time_since_epoch());
    // The task is started for generation 7, and the change to 8 during the third wait is what ends
    // its loop. Without it the test would not return.
    if (attese.size() == 3) engine->session_generation = 8;
    co_return;
  }
  Engine* engine;
  std::vector<esecuzione::Durata> attese;
};

TEST(PrimoContattoUpkeep, TheBackgroundRoundsPauseFiftyToSeventyMinutesUntilTheSessionEnds) {
  SeededRandom rng(7);
  // A thousand draws check the range, with 50 minutes included and 70 excluded.
  for (int i = 0; i < 1000; ++i) {
    const auto pausa = primo_contatto_upkeep_pause(rng);
    ASSERT_GE(pausa, std::chrono::minutes(50));
    ASSERT_LT(pausa, std::chrono::minutes(70));
  }
  ClientServices services;
  // The clock goes into the services before the client exists, so its engine pointer starts null
  // and is set before the task runs.
  auto orologio = std::make_shared<OrologioDelleAttese>(nullptr);
  services.orologio = orologio;
  Client client = apri(config_di_prova(), std::move(services));
  orologio->engine = &test_engine(client);
  // The session is set up by hand for the task to see, and the flag is taken back at the end,
  // before the client is destroyed.
  test_engine(client).session_running = true;
  test_engine(client).session_generation = 7;
  esecuzione::block_on(client.runtime(), primo_contatto_upkeep_task(test_shared_engine(client), 7));
  EXPECT_EQ(orologio->attese.size(), 3U);
  test_engine(client).session_running = false;
}

}  // namespace
}  // namespace qv::client::test
