#include "storie/consegne.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "../ricezione/copie_di_prova.hpp"
#include "qv/client/invio.hpp"
#include "qv/client/porte.hpp"
#include "storie/ricevute.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/store/account/elenchi_dispositivi.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::test {
namespace {

using B = protocol::MessageBody;
using Coppia = std::pair<std::string, std::string>;

// The tests date everything from here: a story normally expires an hour later, an expired one a
// millisecond earlier.
constexpr std::uint64_t kOra = 1'700'000'000'000;

std::string id_n(int n) { return fmt::format("{:032x}", n); }

// What left, each to its one device; a failure the test sets answers every send.
class InvioDiProva final : public PortaDiInvio {
 public:
  struct Inviato {
    std::string address;
    std::string device;
    B body;
  };
  boost::asio::awaitable<std::expected<std::string, ClientError>> send(Engine&, SendRequest r) override {
    // Checked before anything is recorded, so inviati holds only the sends that succeeded.
    if (fallisce) co_return std::unexpected(*fallisce);
    const auto* target = std::get_if<SendTarget::ByCheckedAddress>(&r.target.value);
    // Each send must name a checked address and exactly one device, because debts are kept and
    // settled per device.
    EXPECT_TRUE(target && r.selector.quali == DeviceSelector::Quali::Solo);
    // EXPECT_TRUE does not stop the run, so the null target has to be caught before it is read
    // below.
    if (!target) co_return std::unexpected(errore<Codice::contatto_sconosciuto>("?"));
    inviati.push_back({protocol::address_to_text(target->address), r.selector.device.text(), std::move(r.body)});
    co_return std::string("0f8fad5b-d9cb-469f-a165-70867728950e");
  }
  std::optional<ClientError> fallisce;
  std::vector<Inviato> inviati;
};

// Our own list as the service would give it, signed with our identity key.
class NostroElenco final : public ElencoDeiMieiDispositivi {
 public:
  boost::asio::awaitable<std::expected<protocol::SignedDeviceList, ClientError>> fetch_account_devices(Engine&) override {
    co_return elenco;
  }
  protocol::SignedDeviceList elenco;
};

std::vector<protocol::DeviceEntry> entries_of(const std::vector<std::pair<Uuid, bool>>& devices) {
  std::vector<protocol::DeviceEntry> entries;
  for (const auto& [id, storie] : devices) {
    protocol::DeviceEntry e;
    e.id = id;
    e.identity.verifying.fill(9);
    e.name = "d";
    // A device that takes no stories still has another capability bit, so the code under test must
    // look at the story bit and not just at a nonzero value.
    e.capacita = storie ? kBitStorie | 1 : 1;
    entries.push_back(e);
  }
  return entries;
}

// Contacts with real keys, each with a stored device list: two devices that take stories and
// one that does not.
struct StorieInUscita : CopieTest {
  struct Persona {
    protocol::Contact c;
    std::string testo;
    // senza is the device whose list entry lacks the story bit.
    Uuid prima = Uuid::random(), seconda = Uuid::random(), senza = Uuid::random();
  };

  StorieInUscita() {
    engine().porta_di_invio = invio;
    engine().account_devices = nostro;
    // Our own identity key signs our list, as on a device that holds no other account key.
    Key32 seed{};
    seed.fill(3);
    mio_pc = col_magazzino([](store::Store& s) { return store::device_id_get(s); }).value();
    // This very device is in the list as well, which lets the blocking test see that it is left
    // out when the others are told.
    nostro->elenco = protocol::sign_device_list(io, 1, entries_of({{mio_pc, true}, {mio_telefono, true}, {mio_altro, true}}),
                                                kOra, SecretKey32(seed));
  }

  // Different values of chiave give different keys. The result is a copy of the stored contact, so
  // a later change to it counts only after another put_contact.
  Persona persona(std::string nome, std::uint8_t chiave) {
    Persona p;
    Key32 raw{};
    raw.fill(chiave);
    const SecretKey32 seed(raw);
    p.c.address = {protocol::RealmId::public_realm(), Uuid::random()};
    p.c.username = std::move(nome);
    p.c.identity.verifying = crypto::ed25519_public_from_seed(seed);
    p.c.identity.dh.fill(static_cast<std::uint8_t>(chiave + 1));
    p.testo = protocol::address_to_text(p.c.address);
    // Signed with the seed whose public key went into the contact, so that the stored list
    // verifies against that contact.
    const auto list = protocol::sign_device_list(
        p.c.address, 1, entries_of({{p.prima, true}, {p.seconda, true}, {p.senza, false}}), kOra, seed);
    col_magazzino([&](store::Store& s) {
      EXPECT_TRUE(store::put_contact(s, p.c, kOra));
      EXPECT_TRUE(store::put_device_list(s, p.c.address, as_bytes(protocol::json::to_json(list))));
    });
    return p;
  }

  // The debts start empty and each test fills in those it needs. The blob name comes from the id,
  // so no two stories share one.
  static protocol::StoriaMia storia(int n, std::vector<std::string> pubblico, std::uint64_t scade = kOra + 3'600'000) {
    protocol::StoriaMia s;
    s.id = id_n(n);
    s.allegato = allegato("blob-" + s.id);
    s.pubblicata_alle_ms = kOra - 1000;
    s.scade_alle_ms = scade;
    s.pubblico = std::move(pubblico);
    return s;
  }

  static Coppia a(const Persona& p, const Uuid& d) { return {p.testo, d.text()}; }

  StatoStorie stato() {
    return col_magazzino([&](store::Store& st) { return load_stories_state(st, kOra); }).value();
  }
  void salva(const StatoStorie& s) {
    col_magazzino([&](store::Store& st) { EXPECT_TRUE(save_stories_state(st, s)); });
  }
  void sync() { esecuzione::block_on(client->runtime(), stories_sync(engine())); }
  // Only withdraws the stories. It does not mark the contact as blocked; a test that needs the
  // mark stores it itself.
  void block(const Persona& p) {
    esecuzione::block_on(client->runtime(), withdraw_stories_from_peer(engine(), p.c.address));
  }
  // Reduces each send to its kind and device in the order it left, so one comparison covers what
  // went, where and when.
  std::vector<std::string> kinds() const {
    std::vector<std::string> out;
    for (const auto& i : invio->inviati) {
      out.push_back(std::holds_alternative<B::StoriaRitirata>(i.body.value) ? "ritiro:" + i.device : "storia:" + i.device);
    }
    return out;
  }

  std::shared_ptr<InvioDiProva> invio = std::make_shared<InvioDiProva>();
  std::shared_ptr<NostroElenco> nostro = std::make_shared<NostroElenco>();
  Uuid mio_pc{}, mio_telefono = Uuid::random(), mio_altro = Uuid::random();
};

TEST_F(StorieInUscita, OwedDeliveriesLeaveWithdrawalsFirstAndOnlyWhileDue) {
  auto anna = persona("anna", 11);
  auto bruno = persona("bruno", 12);
  auto carla = persona("carla", 13);
  auto dario = persona("dario", 14);
  col_magazzino([&](store::Store& s) {
    dario.c.blocked = true;
    EXPECT_TRUE(store::put_contact(s, dario.c, kOra));
  });
  StatoStorie st;
  // bruno is not in this audience although a pair below owes him the story: the audience at the
  // time of sending decides.
  auto prima = storia(1, {anna.testo, carla.testo, dario.testo});
  // Both devices of a contact; one that takes no stories; a contact who left the audience; a
  // blocked one; a device id that does not read.
  prima.da_consegnare = {a(anna, anna.prima), a(anna, anna.seconda), a(anna, anna.senza), a(bruno, bruno.prima),
                         a(dario, dario.prima), {carla.testo, "non un id"}};
  auto seconda = storia(2, {bruno.testo});
  // A withdrawal of a later story goes first, even to a blocked contact.
  seconda.ritiri_da_consegnare = {a(dario, dario.seconda)};
  // Past its expiry a story owes nothing more: both its withdrawal and its delivery are dropped
  // unsent.
  auto scaduta = storia(3, {carla.testo}, kOra - 1);
  scaduta.ritiri_da_consegnare = {a(carla, carla.prima)};
  scaduta.da_consegnare = {a(carla, carla.prima)};
  auto ritirata = storia(4, {carla.testo});
  // A withdrawn story must not go out any more, even though its delivery is still listed.
  ritirata.ritirata = true;
  ritirata.da_consegnare = {a(carla, carla.seconda)};
  st.mie = {prima, seconda, scaduta, ritirata};
  salva(st);

  sync();

  // Of the ten pairs owed, three leave. The withdrawal belongs to the second story, so withdrawals
  // go first across all stories and not story by story.
  EXPECT_EQ(kinds(), (std::vector<std::string>{"ritiro:" + dario.seconda.text(), "storia:" + anna.prima.text(),
                                               "storia:" + anna.seconda.text()}));
  ASSERT_EQ(invio->inviati.size(), 3u);
  const auto& body = std::get<B::Storia>(invio->inviati[1].body.value);
  EXPECT_EQ(body.id, prima.id);
  EXPECT_EQ(body.allegato, prima.allegato);
  EXPECT_EQ(std::get<B::StoriaRitirata>(invio->inviati[0].body.value).scade_alle_ms, seconda.scade_alle_ms);
  const auto after = stato();
  // Only the devices that really got the story are noted as delivered.
  EXPECT_EQ(after.mie[0].consegnate, (std::vector<std::string>{anna.prima.text(), anna.seconda.text()}));
  // Pairs that could not be sent are cleared too; otherwise every later run would meet them again.
  for (const auto& s : after.mie) {
    EXPECT_TRUE(s.da_consegnare.empty()) << s.id;
    EXPECT_TRUE(s.ritiri_da_consegnare.empty()) << s.id;
  }
}

TEST_F(StorieInUscita, ANetworkFailureLeavesTheRestOwedAndAnyOtherDropsThePair) {
  auto anna = persona("anna", 11);
  StatoStorie st;
  auto s = storia(1, {anna.testo});
  s.da_consegnare = {a(anna, anna.prima), a(anna, anna.seconda)};
  st.mie = {s};
  salva(st);

  // A network error may pass, so both pairs stay for the next run.
  invio->fallisce = errore<Codice::rete>("giu");
  sync();
  EXPECT_EQ(stato().mie[0].da_consegnare.size(), 2u);

  // Any other error would come back each time, so the pairs are dropped, and they are not counted
  // as delivered.
  invio->fallisce = errore<Codice::contatto_sconosciuto>("anna");
  sync();
  EXPECT_TRUE(stato().mie[0].da_consegnare.empty());
  EXPECT_TRUE(stato().mie[0].consegnate.empty());
  EXPECT_TRUE(invio->inviati.empty());
}

TEST(RegistroDeiGiriDelleStorie, OneRunPerEngineAndOneMorePassWhateverTheStarts) {
  Client uno = apri(config_di_prova());
  Client due = apri(config_di_prova());
  EXPECT_TRUE(stories_run_begin(test_engine(uno)));
  EXPECT_TRUE(stories_run_begin(test_engine(due)));
  // Starts during a run are refused but remembered once. The two refused here make the first
  // finish return true, asking for one more pass, and the second finish return false, ending the
  // run.
  EXPECT_FALSE(stories_run_begin(test_engine(uno)));
  EXPECT_FALSE(stories_run_begin(test_engine(uno)));
  EXPECT_TRUE(stories_run_finish(test_engine(uno)));
  EXPECT_FALSE(stories_run_finish(test_engine(uno)));
  EXPECT_TRUE(stories_run_begin(test_engine(uno)));
  // Forgetting clears a run that never finished, so the next begin succeeds and owes no further
  // pass.
  stories_run_forget(test_engine(uno));
  stories_run_forget(test_engine(due));
  EXPECT_TRUE(stories_run_begin(test_engine(uno)));
  EXPECT_FALSE(stories_run_finish(test_engine(uno)));
}

TEST_F(StorieInUscita, BlockingWithdrawsOurLiveStoriesAndTellsOurOtherDevices) {
  auto anna = persona("anna", 11);
  auto bruno = persona("bruno", 12);
  StatoStorie st;
  auto prima = storia(1, {anna.testo, bruno.testo});
  prima.da_consegnare = {a(anna, anna.prima), a(bruno, bruno.prima)};
  // Already owed once: not listed twice.
  prima.ritiri_da_consegnare = {a(anna, anna.seconda)};
  auto seconda = storia(2, {anna.testo});
  auto scaduta = storia(3, {anna.testo}, kOra - 1);
  auto ritirata = storia(4, {anna.testo});
  ritirata.ritirata = true;
  auto altrui = storia(5, {bruno.testo});
  st.mie = {prima, seconda, scaduta, ritirata, altrui};
  salva(st);
  // With the network down the withdrawals stay owed, so the state shows everything that blocking
  // wrote.
  invio->fallisce = errore<Codice::rete>("giu");

  block(anna);

  const auto after = stato();
  EXPECT_EQ(after.mie[0].pubblico, std::vector<std::string>{bruno.testo});
  // The delivery still owed to anna is removed, as she must not get the story any more; bruno's
  // stays.
  EXPECT_EQ(after.mie[0].da_consegnare, std::vector<Coppia>{a(bruno, bruno.prima)});
  // The pair already there keeps its place and only anna.prima is added. Her third device takes no
  // stories, so it gets no withdrawal.
  EXPECT_EQ(after.mie[0].ritiri_da_consegnare, (std::vector<Coppia>{a(anna, anna.seconda), a(anna, anna.prima)}));
  // Nothing was noted as delivered or owed for this story, yet both devices are listed: the
  // withdrawals follow the stored device list.
  EXPECT_EQ(after.mie[1].ritiri_da_consegnare, (std::vector<Coppia>{a(anna, anna.prima), a(anna, anna.seconda)}));
  EXPECT_TRUE(after.mie[1].pubblico.empty());
  // An expired story, a withdrawn one and one without her in the audience are compared whole:
  // blocking must not touch them.
  EXPECT_EQ(after.mie[2], scaduta);
  EXPECT_EQ(after.mie[3], ritirata);
  EXPECT_EQ(after.mie[4], altrui);
  // One copy per story to each of our other devices that take stories.
  ASSERT_EQ(miei->inviati.size(), 4u);
  EXPECT_EQ(miei->destinazioni,
            (std::vector<std::optional<Uuid>>{mio_telefono, mio_altro, mio_telefono, mio_altro}));
  const auto& voci = std::get<B::StoriePropie>(miei->inviati[0].value).voci;
  ASSERT_EQ(voci.size(), 1u);
  // The copy is made from the story as it stands after the change, without anna in the audience.
  EXPECT_EQ(voci[0], own_story_entry(after.mie[0]));

  // Once the network is back, the notices go, withdrawals first; the blocked contact gets no story.
  invio->fallisce.reset();
  col_magazzino([&](store::Store& s) {
    // Withdrawals must still reach a contact once it is marked as blocked, so the mark is set
    // before the run.
    anna.c.blocked = true;
    EXPECT_TRUE(store::put_contact(s, anna.c, kOra));
  });
  sync();
  // The order is that of the state: the first story's two withdrawals, the second's two, then the
  // only delivery left.
  EXPECT_EQ(kinds(), (std::vector<std::string>{"ritiro:" + anna.seconda.text(), "ritiro:" + anna.prima.text(),
                                               "ritiro:" + anna.prima.text(), "ritiro:" + anna.seconda.text(),
                                               "storia:" + bruno.prima.text()}));
}

TEST_F(StorieInUscita, BlockingSomeoneInNoAudienceChangesNothing) {
  auto anna = persona("anna", 11);
  auto bruno = persona("bruno", 12);
  StatoStorie st;
  st.mie = {storia(1, {bruno.testo})};
  salva(st);
  block(anna);
  // The whole state is compared, so even an unneeded rewrite of one list would show.
  EXPECT_EQ(stato(), st);
  EXPECT_TRUE(miei->inviati.empty());
  EXPECT_TRUE(invio->inviati.empty());
}

}  // namespace
}  // namespace qv::client::test
