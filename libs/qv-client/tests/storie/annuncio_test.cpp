/*
 * Checks how this device makes its story capability known to the account's other devices.
 * announce_stories_capability takes one of two routes: a device that can sign the device list
 * publishes a new epoch to the service, and one that cannot sends a message to its siblings until
 * each has been reached. Both routes keep their progress in the annuncio part of the stories
 * state, which the tests set with change_state and read back with read_state. The last tests cover
 * the pacing of runs started by a sibling's news, which uses the same stored state.
 */
#include "storie/annuncio.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "../contatti/contatti_di_prova.hpp"
#include "../dispositivi/con_servizio.hpp"
#include "qv/client/porte.hpp"
#include "qv/store/account/account.hpp"
#include "qv/store/account/dispositivi.hpp"
#include "qv/trasporto/api/dispositivi.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::test {
namespace {

// Must share no bit with kBitStorie, because the tests expect this value back whole once the story
// bit is taken out.
constexpr std::uint64_t kAltri = 0b101;

StatoStorie read_state(Engine& engine) { return load_stories_state(*engine.store.lock(), 0).value(); }

// The store stays locked from the load to the save, so no other holder of the lock can write in
// between and have its change overwritten.
template <class F>
void change_state(Engine& engine, F&& f) {
  auto store = engine.store.lock();
  auto stato = load_stories_state(*store, 0).value();
  f(stato);
  // A fatal assertion leaves only this function, so the calling test goes on after a failed save.
  ASSERT_TRUE(save_stories_state(*store, stato));
}

TEST(CapacitaVolute, EachEntryGetsWhatItsDeviceShouldCarry) {
  const Uuid own = Uuid::random(), known = Uuid::random(), silent = Uuid::random(), gone = Uuid::random(),
             other_kind = Uuid::random(), unsigned_one = Uuid::random();
  std::vector<protocol::DeviceEntry> entries(6);
  // Same order as entries: index 3 is the revoked device and index 4 the one of another kind.
  const Uuid ids[] = {own, known, silent, gone, other_kind, unsigned_one};
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i].id = ids[i];
  entries[3].revoked_at_ms = 5;
  entries[4].specie = 1;
  // The list is the fallback for a sibling that has sent no news. For silent it holds kBitStorie |
  // kAltri, yet only kBitStorie is expected, so the result covers the story bit alone. A revoked
  // entry or one of another kind gets 0 even where the list or the news gives it the bit.
  const CapacitaDellElenco caps{{silent, kBitStorie | kAltri}, {gone, kBitStorie}, {other_kind, kBitStorie}};
  protocol::Annuncio a;
  a.attive = true;
  a.fratelli[known.text()] = kBitStorie;
  a.fratelli[gone.text()] = kBitStorie;
  const CapacitaDellElenco expected{{own, kBitStorie}, {known, kBitStorie}, {silent, kBitStorie},
                                    {gone, 0},         {other_kind, 0},     {unsigned_one, 0}};
  EXPECT_EQ(desired_capacita(entries, caps, own, a), expected);
  a.attive = false;
  // Our own entry follows attive alone, so switching it off is enough to clear the bit.
  EXPECT_EQ(desired_capacita(entries, caps, own, a)[0].second, 0u);
}

// A signing device with one sibling whose entry carries other capability bits.
struct AnnuncioFirmato : ::testing::Test {
  AnnuncioFirmato() {
    auto f = new_sibling("telefono", servizio.stato().ora_ms());
    // Set before the account is created, because the entry is copied into the call and a later
    // change would not reach the signed list.
    f.entry.capacita = kAltri;
    fratello = f.entry.id;
    account = create_own_account(servizio, client, "anna", {f.entry});
  }

  std::expected<void, ClientError> annuncia() { return run(client, announce_stories_capability(test_engine(client))); }
  // Creating the account adds nothing to this count: the test below expects exactly 1 after a
  // single announcement.
  std::size_t pubblicazioni() {
    const auto viste = servizio.stato().controlli().viste();
    return static_cast<std::size_t>(std::ranges::count(viste, std::string("POST /v1/devices")));
  }
  // Counts requests of every kind, so an equal count before and after a run shows that the run did
  // not contact the service at all.
  std::size_t richieste() { return servizio.stato().controlli().viste().size(); }
  // A failed fetch marks the test as failed and yields an empty list, so the comparisons that
  // follow fail without reading a missing value.
  protocol::SignedDeviceList servito() {
    auto served = run(client, trasporto::get_with_user_header(*test_engine(client).net, "/v1/devices", "anna", false));
    EXPECT_TRUE(served);
    return served.value_or(protocol::SignedDeviceList{});
  }

  // The order of these members matters. The client's configuration needs the running service's
  // address and the folder's path, and destruction in reverse order closes the client before the
  // folder and the service go away.
  servizio::Servizio servizio;
  TemporaryFolder cartella;
  Client client = open_trusting(config_for(servizio.indirizzo(), cartella.path / "magazzino.db"), servizio.ca_pem());
  Uuid fratello;
  AccountProprio account;
};

TEST_F(AnnuncioFirmato, NothingOnNorAnnouncedMakesNoRequest) {
  // Makes sure that the signing route is the one under test; otherwise the lack of requests would
  // prove nothing about it.
  ASSERT_TRUE(can_sign_device_list(test_engine(client)));
  const auto prima = richieste();
  ASSERT_TRUE(annuncia());
  EXPECT_EQ(richieste(), prima);
}

TEST_F(AnnuncioFirmato, TurningStoriesOnPublishesTheNextEpochWithOnlyOurBitAdded) {
  change_state(test_engine(client), [&](StatoStorie& s) {
    s.annuncio.attive = true;
    // A sibling the list no longer names is forgotten.
    s.annuncio.fratelli[Uuid::random().text()] = kBitStorie;
  });
  auto done = annuncia();
  ASSERT_TRUE(done) << error_text(done.error());

  const auto list = servito();
  EXPECT_EQ(list.epoch, account.list.epoch + 1);
  // The capabilities have a signature of their own beside the list's, and the check below verifies
  // them through it.
  ASSERT_TRUE(list.firma_capacita);
  // Our entry gains the story bit, while the sibling keeps kAltri because it has sent no news yet.
  const CapacitaDellElenco expected{{account.device, kBitStorie}, {fratello, kAltri}};
  EXPECT_EQ(protocol::verify_device_list_with_capacita(list, account.identity.verifying), expected);
  const auto stato = read_state(test_engine(client));
  EXPECT_TRUE(stato.annuncio.firmato);
  EXPECT_TRUE(stato.annuncio.fratelli.empty());

  // Already right: nothing published again. A sibling's news puts its bit beside ours.
  ASSERT_TRUE(annuncia());
  EXPECT_EQ(pubblicazioni(), 1u);
  change_state(test_engine(client), [&](StatoStorie& s) { s.annuncio.fratelli[fratello.text()] = kBitStorie; });
  ASSERT_TRUE(annuncia());
  EXPECT_EQ(protocol::verify_device_list_with_capacita(servito(), account.identity.verifying),
            (CapacitaDellElenco{{account.device, kBitStorie}, {fratello, kAltri | kBitStorie}}));

  // Switched off everywhere: the bits come out again, the others stay.
  change_state(test_engine(client), [&](StatoStorie& s) {
    // The sibling's 0 has to be explicit. Without an entry its bit would be taken from the served
    // list, as for the silent device in the first test, and would stay on.
    s.annuncio.attive = false;
    s.annuncio.fratelli[fratello.text()] = 0;
  });
  ASSERT_TRUE(annuncia());
  EXPECT_EQ(protocol::verify_device_list_with_capacita(servito(), account.identity.verifying),
            (CapacitaDellElenco{{account.device, 0}, {fratello, kAltri}}));
  // No story bit is left in the published list, so the state no longer counts as announced.
  EXPECT_FALSE(read_state(test_engine(client)).annuncio.firmato);
}

TEST_F(AnnuncioFirmato, AServiceThatDropsTheCapabilitiesPausesTheSigningForADay) {
  servizio.stato().controlli().capacita_perse(true);
  change_state(test_engine(client), [&](StatoStorie& s) { s.annuncio.attive = true; });
  const std::uint64_t before = test_engine(client).orologio->unix_ms();
  auto done = annuncia();
  ASSERT_FALSE(done);
  EXPECT_EQ(error_text(done.error()), "errore di backup: storie: il server non conserva le capacita' dei dispositivi");
  // The pause starts at some moment during the run, so its end is checked between the clock read
  // before the run plus the pause and the clock read after it plus the pause.
  const auto pausa = read_state(test_engine(client)).annuncio.pausa_fino_ms;
  EXPECT_GE(pausa, before + kPausaDelRifiutoMs);
  EXPECT_LE(pausa, test_engine(client).orologio->unix_ms() + kPausaDelRifiutoMs);

  const auto prima = richieste();
  // Within the pause the run succeeds without trying, though stories are still on and unannounced.
  ASSERT_TRUE(annuncia());
  EXPECT_EQ(richieste(), prima);
}

TEST_F(AnnuncioFirmato, ACapabilityListTheAccountKeyDidNotSignIsRefusedByTheService) {
  auto list = account.list;
  list.epoch += 1;
  list.devices[0].capacita = kBitStorie;
  SecretKey32 other;
  other.mut()[0] = 1;
  // The list signature is made with the account's seed and is valid. Only the capability signature
  // comes from another key, so the refusal must be due to that one.
  auto forged = protocol::sign_device_list(list.address, list.epoch, list.devices, list.issued_at_ms, account.seed);
  forged.firma_capacita = protocol::sign_device_list(list.address, list.epoch, list.devices, list.issued_at_ms, other)
                              .firma_capacita;
  auto published = run(client, trasporto::publish_device_list(*test_engine(client).net, forged, std::nullopt));
  EXPECT_FALSE(published);
  // Capabilities with no signature at all are refused as well.
  forged.firma_capacita.reset();
  EXPECT_FALSE(run(client, trasporto::publish_device_list(*test_engine(client).net, forged, std::nullopt)));
}

// Our siblings, as a device that does not hold the account key reaches them.
class FratelliDiProva final : public OwnDevicesSender {
 public:
  boost::asio::awaitable<std::expected<std::vector<Uuid>, ClientError>> send_to_own_devices(
      Engine&, protocol::MessageBody body, std::optional<Uuid>) override {
    // Throws if the body is of another kind, so a wrong message cannot go unnoticed.
    inviati.push_back(std::get<protocol::MessageBody::QuestoDispositivo>(body.value));
    co_return raggiunti;
  }
  boost::asio::awaitable<std::expected<void, ClientError>> send_conversation_state(Engine&, protocol::Contact,
                                                                                  std::uint64_t) override {
    co_return std::expected<void, ClientError>{};
  }
  // The siblings that the next send claims to have reached; a test sets it before each run.
  std::vector<Uuid> raggiunti;
  std::vector<protocol::MessageBody::QuestoDispositivo> inviati;
};

class ElencoFisso final : public ElencoDeiMieiDispositivi {
 public:
  boost::asio::awaitable<std::expected<protocol::SignedDeviceList, ClientError>> fetch_account_devices(Engine&) override {
    co_return elenco;
  }
  protocol::SignedDeviceList elenco;
};

struct AnnuncioAiFratelli : ContattiTest {
  AnnuncioAiFratelli() {
    engine().own_devices = fratelli;
    engine().account_devices = elenco;
    auto store = engine().store.lock();
    Key32 other{};
    other.fill(77);
    // An account key that is not ours, stored without its private part, leaves
    // can_sign_device_list false and sends the run down the sibling route.
    EXPECT_TRUE(store::chiave_account_put(*store, other, std::nullopt));
    const Uuid own = store::device_id_get(*store).value();
    // Our own device is in the list too, but it need not be among those reached for the
    // announcement to count as complete.
    for (const Uuid& id : {own, primo, secondo}) {
      protocol::DeviceEntry e;
      e.id = id;
      elenco->elenco.devices.push_back(e);
    }
  }
  std::expected<void, ClientError> annuncia() {
    return esecuzione::block_on(client->runtime(), announce_stories_capability(engine()));
  }
  void descritto() {
    EXPECT_TRUE(store::questo_dispositivo_put(*engine().store.lock(), {"desktop", "pc"}));
  }

  std::shared_ptr<FratelliDiProva> fratelli = std::make_shared<FratelliDiProva>();
  std::shared_ptr<ElencoFisso> elenco = std::make_shared<ElencoFisso>();
  Uuid primo = Uuid::random(), secondo = Uuid::random();
};

TEST_F(AnnuncioAiFratelli, TheCapabilityIsToldUntilEverySiblingHasIt) {
  ASSERT_FALSE(can_sign_device_list(engine()));
  change_state(engine(), [](StatoStorie& s) { s.annuncio.attive = true; });
  // No description of this device: nothing to tell.
  ASSERT_TRUE(annuncia());
  EXPECT_TRUE(fratelli->inviati.empty());

  descritto();
  // One sibling of two is reached, so detta stays unset and the next run tells both again.
  fratelli->raggiunti = {primo};
  ASSERT_TRUE(annuncia());
  ASSERT_EQ(fratelli->inviati.size(), 1u);
  EXPECT_EQ(fratelli->inviati[0].capacita, kBitStorie);
  EXPECT_EQ(fratelli->inviati[0].tipo, "desktop");
  EXPECT_FALSE(read_state(engine()).annuncio.detta);

  // The order differs from the list's on purpose to no effect: what counts is that both are there.
  fratelli->raggiunti = {secondo, primo};
  ASSERT_TRUE(annuncia());
  EXPECT_EQ(fratelli->inviati.size(), 2u);
  EXPECT_EQ(read_state(engine()).annuncio.detta, kBitStorie);
  ASSERT_TRUE(annuncia());
  EXPECT_EQ(fratelli->inviati.size(), 2u);

  // Off after having been told differs from never told: the siblings hold the bit, so a message
  // with 0 must go out, and detta becomes 0 instead of empty.
  change_state(engine(), [](StatoStorie& s) { s.annuncio.attive = false; });
  ASSERT_TRUE(annuncia());
  ASSERT_EQ(fratelli->inviati.size(), 3u);
  EXPECT_EQ(fratelli->inviati[2].capacita, 0u);
  EXPECT_EQ(read_state(engine()).annuncio.detta, 0u);
}

TEST_F(AnnuncioAiFratelli, NeverAnnouncedAndOffTellsNothing) {
  descritto();
  fratelli->raggiunti = {primo, secondo};
  ASSERT_TRUE(annuncia());
  EXPECT_TRUE(fratelli->inviati.empty());
}

// The pacing of the runs that a sibling's news starts, on a clock the test sets.
struct PassoDaUnFratello : ContattiTest {
  // Each call may also write to the state, recording a start or a wait, so the order and number of
  // calls matter in the tests.
  TurnoDaUnFratello turno() { return sibling_announce_slot(engine()); }
  std::uint64_t t0 = orologio->ms;
};

TEST_F(PassoDaUnFratello, OneStartEveryFiveMinutesAndOneWaitAtATime) {
  auto primo = turno();
  ASSERT_TRUE(std::holds_alternative<VaiOra>(primo));
  // The previous start, 0 when there was none. The caller needs it to undo this start if the run
  // fails.
  EXPECT_EQ(std::get<VaiOra>(primo).prima, 0u);
  EXPECT_EQ(read_state(engine()).annuncio.da_un_fratello_ms, t0);

  orologio->ms = t0 + 10'000;
  auto secondo = turno();
  ASSERT_TRUE(std::holds_alternative<AspettaMs>(secondo));
  // The window is 300,000 ms from the last start. After 10,000 ms, 290,000 remain, and the end of
  // the wait is stored as t0 + 300,000.
  EXPECT_EQ(std::get<AspettaMs>(secondo).ms, 290'000u);
  EXPECT_EQ(read_state(engine()).annuncio.da_un_fratello_in_attesa_fino_ms, t0 + 300'000);

  orologio->ms = t0 + 20'000;
  // A wait is already pending and will cover this news as well, so no second one is started.
  EXPECT_TRUE(std::holds_alternative<Niente>(turno()));

  // A wait ending too far ahead, after the clock went back, is stale.
  change_state(engine(), [&](StatoStorie& s) { s.annuncio.da_un_fratello_in_attesa_fino_ms = t0 + 420'000; });
  auto rinnovato = turno();
  // The stored end is 400,000 ms ahead of the clock, more than a whole window, so it cannot be a
  // real wait. A new one is given: 300,000 - 20,000 = 280,000.
  ASSERT_TRUE(std::holds_alternative<AspettaMs>(rinnovato));
  EXPECT_EQ(std::get<AspettaMs>(rinnovato).ms, 280'000u);

  // Exactly at the end of the window a start is allowed again, and it clears the pending wait.
  orologio->ms = t0 + 300'000;
  auto dopo = turno();
  ASSERT_TRUE(std::holds_alternative<VaiOra>(dopo));
  EXPECT_EQ(std::get<VaiOra>(dopo).prima, t0);
  EXPECT_EQ(read_state(engine()).annuncio.da_un_fratello_in_attesa_fino_ms, 0u);
}

TEST_F(PassoDaUnFratello, AFailedRunGivesTheWindowBack) {
  // The service at 127.0.0.1:9 answers nobody: the announcement fails.
  change_state(engine(), [](StatoStorie& s) { s.annuncio.attive = true; });
  // 400,000 ms after the last start the window is over, so turno grants a start and records the
  // new time, keeping t0 in prima.
  orologio->ms = t0 + 400'000;
  change_state(engine(), [&](StatoStorie& s) { s.annuncio.da_un_fratello_ms = t0; });
  auto vai = turno();
  ASSERT_TRUE(std::holds_alternative<VaiOra>(vai));
  esecuzione::block_on(client->runtime(), announce_after_sibling(vai, engine()));
  // The failed run puts t0 back. Had the new time stayed, the next call would have to wait a full
  // window.
  EXPECT_EQ(read_state(engine()).annuncio.da_un_fratello_ms, t0);
  // So the next news starts at once.
  EXPECT_TRUE(std::holds_alternative<VaiOra>(turno()));
}

}  // namespace
}  // namespace qv::client::test
