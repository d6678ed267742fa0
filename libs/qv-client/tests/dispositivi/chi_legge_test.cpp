/*
 * Builds the readers card against a loopback service and checks what it says about this account's
 * own devices and about one contact's. The fixture fills both sides first: the service holds the
 * signed device lists and a switched-off link, the client store holds device types and the
 * contact. The tests then impose accesses or failures on the service, call card() and compare the
 * result with that state, some of them also looking at the store or the request log. The fixture's
 * members build on one another, so their declaration order matters.
 */
#include "qv/client/dispositivi.hpp"

#include <algorithm>

#include "con_servizio.hpp"
#include "qv/client/engine.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/store/account/dispositivi.hpp"
#include "qv/store/account/elenchi_dispositivi.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::test {
namespace {

using protocol::StatoCollegamento;

struct ReadersCardTest : ::testing::Test {
  servizio::Servizio servizio;
  TemporaryFolder cartella;
  Client client = open_trusting(config_for(servizio.indirizzo(), cartella.path / "magazzino.db"), servizio.ca_pem());
  // Added at 1000, at 500, and one whose link was switched off.
  std::vector<FratelloConChiavi> siblings{new_sibling("telefono", 1000), new_sibling("tablet", 500), new_sibling("vecchio", 700)};
  // Reads siblings, which has to stay declared above it because members are initialised in
  // declaration order. The signed list runs this device, telefono, tablet, vecchio; the card sorts
  // the siblings by time added instead, so tablet (500) comes before telefono (1000).
  AccountProprio account = create_own_account(servizio, client, "carla", entries_of(siblings));
  // A contact with two devices, at the service and in the store.
  std::vector<FratelloConChiavi> bea_devices{new_sibling("bea-1", 10), new_sibling("bea-2", 11)};
  // make_bea() uses servizio, client and bea_devices, so bea must come after all three.
  protocol::Contact bea = make_bea();

  ReadersCardTest() {
    // The service knows a link by its mailbox, the hex of the sibling's verifying key, and not by
    // the device id used for the store records below.
    servizio.stato().imposta_collegamento(siblings[2].casella, StatoCollegamento::Spento);
    auto store = test_engine(client).store.lock();
    EXPECT_TRUE(store::questo_dispositivo_put(*store, {"mac", "MacBook Air"}));
    // siblings[1] gets no record, hence the tablet's empty tipo in TheWholeCard. The record of
    // siblings[2] is the one that test later finds removed.
    EXPECT_TRUE(store::dispositivo_fratello_put(*store, siblings[0].entry.id, {"android", "Pixel"}));
    EXPECT_TRUE(store::dispositivo_fratello_put(*store, siblings[2].entry.id, {"iphone", "iPhone"}));
  }
  // Signs the list with the seed of bea-1 and opens the account under the verifying key of that
  // same device, so signature and account key match. The store receives the contact and its types
  // but not the device list, which stays at the service until a card fetches it.
  protocol::Contact make_bea() {
    const protocol::IdentityAddress address{protocol::RealmId::public_realm(), Uuid::random()};
    const auto list = protocol::sign_device_list(address, 1, entries_of(bea_devices), 12, bea_devices[0].seed);
    EXPECT_TRUE(servizio.stato().crea_account({list, bea_devices[0].entry.identity.verifying, "bea"}));
    protocol::Contact c;
    c.address = address;
    c.username = "bea";
    c.identity = bea_devices[0].entry.identity;
    auto store = test_engine(client).store.lock();
    EXPECT_TRUE(store::put_contact(*store, c, 1));
    EXPECT_TRUE(store::tipi_dei_contatti_set(*store, address, {"android"}));
    return c;
  }
  // Runs the coroutine to its end on the client's runtime, so the tests can read the result
  // straight away. Without a peer the card covers our own devices alone.
  std::expected<ReadersCard, ClientError> card(std::optional<std::string> peer) {
    return run(client, build_readers_card(test_engine(client), std::move(peer)));
  }
  std::vector<std::string> ids(const ReadersCard& c) {
    std::vector<std::string> out;
    for (const auto& e : c.miei) out.push_back(e.id);
    return out;
  }
  // Log entries begin with the HTTP method, so the prefix has to carry it too, as in "POST
  // /v1/devices/accessi".
  bool asked(std::string_view request) {
    const auto seen = servizio.stato().controlli().viste();
    return std::ranges::any_of(seen, [&](const std::string& v) { return v.starts_with(request); });
  }
  std::string bea_text() { return protocol::address_to_text(bea.address); }
};

TEST_F(ReadersCardTest, TheWholeCard) {
  // These values come back on telefono's entry: 4242 as the last access, true as in_linea, and the
  // estimated position unchanged, its missing middle part included.
  servizio.stato().annota_accesso({siblings[0].entry.id, 4242, true, protocol::PosizioneStimata{"Milano", std::nullopt, "IT"}});
  auto c = card(bea_text());
  ASSERT_TRUE(c) << error_text(c.error());
  EXPECT_FALSE(c->senza_rete);
  EXPECT_TRUE(c->posso_disattivare);
  EXPECT_FALSE(c->mostro_i_tipi);
  // This device, then the earlier sibling; the switched-off one is gone.
  EXPECT_EQ(ids(*c), (std::vector<std::string>{account.device.text(), siblings[1].entry.id.text(),
                                               siblings[0].entry.id.text()}));
  const auto& mine = c->miei[0];
  // titolare is true because the account was opened under this device's own verifying key. The
  // tablet has keys of its own and gets false.
  EXPECT_TRUE(mine.questo && mine.titolare && mine.in_linea);
  EXPECT_EQ(mine.nome, "portatile");
  EXPECT_EQ(mine.tipo, std::optional<std::string>("mac"));
  EXPECT_TRUE(mine.ultimo_accesso_ms) << "this device's own access is recorded";
  const auto& tablet = c->miei[1];
  EXPECT_FALSE(tablet.questo || tablet.titolare || tablet.in_linea);
  // Nothing was stored or noted for the tablet, and both values stay absent; an access time of 0
  // would read as a real moment.
  EXPECT_EQ(tablet.tipo, std::nullopt);
  EXPECT_EQ(tablet.ultimo_accesso_ms, std::nullopt);
  EXPECT_EQ(tablet.aggiunto_ms, 500u);
  const auto& telefono = c->miei[2];
  EXPECT_EQ(telefono.modello, std::optional<std::string>("Pixel"));
  EXPECT_EQ(telefono.ultimo_accesso_ms, std::optional<std::uint64_t>(4242));
  EXPECT_TRUE(telefono.in_linea);
  EXPECT_EQ(telefono.posizione, (protocol::PosizioneStimata{"Milano", std::nullopt, "IT"}));
  // The two halves have different sources: the 2 counts the entries of bea's signed list, while
  // "android" was stored with the contact.
  EXPECT_EQ(c->suoi, (PeerSide{2, {"android"}}));
  // The switched-off sibling also left the sibling map.
  EXPECT_FALSE(store::dispositivi_fratelli_get(*test_engine(client).store.lock())->contains(siblings[2].entry.id.text()));
}

TEST_F(ReadersCardTest, WithoutTheServiceOnlyThisDeviceAndTheStoredPeer) {
  ASSERT_TRUE(card(bea_text()));  // stores bea's list
  // Drops the requests of the first card from the log, so that asked() below speaks of the second
  // card alone.
  servizio.stato().controlli().azzera();
  servizio.stato().controlli().imponi({"", 500, "", "guasto", 100});
  auto c = card(bea_text());
  ASSERT_TRUE(c) << error_text(c.error());
  // A failing service still yields a card and not an error. It is marked senza_rete and our own
  // side shrinks to what the store can tell, which is this device.
  EXPECT_TRUE(c->senza_rete);
  ASSERT_EQ(c->miei.size(), 1u);
  const auto& mine = c->miei[0];
  EXPECT_EQ(mine.id, account.device.text());
  EXPECT_EQ(mine.nome, "");
  // The model comes from the record the constructor put in the store, so it needs no answer from
  // the service.
  EXPECT_EQ(mine.modello, std::optional<std::string>("MacBook Air"));
  EXPECT_TRUE(mine.questo && mine.titolare);
  EXPECT_FALSE(mine.in_linea);
  // Neither link states nor accesses are requested in this situation; asking would only add more
  // failing calls.
  EXPECT_FALSE(asked("POST /v1/collegamento/stato"));
  EXPECT_FALSE(asked("POST /v1/devices/accessi"));
  // The fetch fails now, so the 2 comes from the list that the first card left in the store.
  EXPECT_EQ(c->suoi, (PeerSide{2, {"android"}}));
}

TEST_F(ReadersCardTest, AnAccessLogTheServiceDoesNotHaveIsNoFailure) {
  servizio.stato().controlli().imponi({"/v1/devices/accessi", 404, "sconosciuto", "no", 1});
  auto c = card(std::nullopt);
  ASSERT_TRUE(c) << error_text(c.error());
  EXPECT_FALSE(c->senza_rete);
  // A 404 on the access log costs only the access times, this device's own among them. The card
  // does not count as offline, unlike with the 500 answers in the other tests.
  EXPECT_TRUE(std::ranges::none_of(c->miei, [](const ReaderEntry& e) { return e.ultimo_accesso_ms.has_value(); }));
}

TEST_F(ReadersCardTest, WhenThePeerSideIsLeftOutOrEmpty) {
  const protocol::IdentityAddress stranger{protocol::RealmId::public_realm(), Uuid::random()};
  // One peer argument that must produce no peer side. The card itself succeeds in these rows: an
  // address that is ours or unknown is not an error.
  struct Caso {
    const char* nome;
    std::optional<std::string> peer;
    std::optional<PeerSide> want;
  };
  const Caso casi[] = {
      {"no peer", std::nullopt, std::nullopt},
      {"our own address", protocol::address_to_text(account.address), std::nullopt},
      {"not a contact", protocol::address_to_text(stranger), std::nullopt},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    auto got = card(c.peer);
    ASSERT_TRUE(got) << error_text(got.error());
    EXPECT_EQ(got->suoi, c.want);
  }

  // A stored list of another address counts no device, and a failed fetch is only noted.
  const auto other = protocol::sign_device_list(stranger, 9, entries_of(bea_devices), 12, bea_devices[0].seed);
  // The list is filed under bea's address but signed for the stranger's. It holds two entries, so
  // counting them without comparing addresses would give 2 where 0 is expected below.
  ASSERT_TRUE(store::put_device_list(*test_engine(client).store.lock(), bea.address, as_bytes(protocol::json::to_json(other))));
  servizio.stato().controlli().imponi({"/v1/devices", 500, "", "guasto", 100});
  auto got = card(bea_text());
  ASSERT_TRUE(got) << error_text(got.error());
  EXPECT_TRUE(got->senza_rete);
  EXPECT_EQ(got->suoi, (PeerSide{0, {"android"}}));
}

}  // namespace
}  // namespace qv::client::test
