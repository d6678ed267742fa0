#include "dispositivi/fratelli.hpp"

#include <algorithm>

#include "con_servizio.hpp"
#include "fratelli_di_prova.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/client/invio.hpp"
#include "qv/client/engine.hpp"
#include "qv/store/account/dispositivi.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::test {
namespace {

const protocol::InfoDispositivo kPortatile{"mac", "MacBook Air"};

// Members are built in the order declared: the account needs the siblings' entries, and install()
// needs both the client and the siblings. Moving one of them up would read a member not yet built.
// Destruction runs in reverse, so the client goes before its folder and its service.
struct OwnDevices : ::testing::Test {
  servizio::Servizio servizio;
  TemporaryFolder cartella;
  Client client = open_trusting(config_for(servizio.indirizzo(), cartella.path / "magazzino.db"), servizio.ca_pem());
  std::vector<FratelloConChiavi> siblings{new_sibling("telefono", 1000), new_sibling("tablet", 1001)};
  AccountProprio account = create_own_account(servizio, client, "carla", entries_of(siblings));
  std::shared_ptr<FratelliDiProva> sender = install();

  // The engine and the fixture share one object, so a test can change who is in reach or which
  // call fails after the engine already uses it.
  std::shared_ptr<FratelliDiProva> install() {
    auto s = std::make_shared<FratelliDiProva>();
    for (const auto& f : siblings) s->fratelli.push_back(f.entry.id);
    test_engine(client).own_devices = s;
    return s;
  }
  std::expected<void, ClientError> sync() {
    // Each run sees the list as the service serves it now.
    forget_device_list_cache(test_engine(client));
    return run(client, sync_own_devices(test_engine(client)));
  }
  // An ASSERT that fails in a helper ends just the helper, which is why this returns void; the
  // test itself goes on with the failure recorded.
  void describe(const protocol::InfoDispositivo& info) {
    ASSERT_TRUE(store::questo_dispositivo_put(*test_engine(client).store.lock(), info));
  }
  // Writes straight into the store, as if the sibling's description had already arrived, and does
  // not ask whether the id is in the list.
  void sibling_says(const Uuid& id, protocol::InfoDispositivo info) {
    ASSERT_TRUE(store::dispositivo_fratello_put(*test_engine(client).store.lock(), id, info));
  }
  store::DispositiviFratelli sibling_map() { return *store::dispositivi_fratelli_get(*test_engine(client).store.lock()); }
  std::optional<store::DispositivoAnnunciato> announced() {
    return *store::dispositivo_annunciato_get(*test_engine(client).store.lock());
  }
  // The account's next list: these entries after this device's, signed by `seed`.
  void serve(std::vector<protocol::DeviceEntry> others, const SecretKey32& seed) {
    // This device stays first and active in each list served, so serve({}, seed) means an account
    // with this device alone.
    auto entries = std::vector<protocol::DeviceEntry>{account.list.devices.front()};
    entries.insert(entries.end(), others.begin(), others.end());
    servizio.stato().servi_elenco(
        protocol::sign_device_list(account.address, ++epoch, std::move(entries), servizio.stato().ora_ms(), seed));
  }
  // Sorted because the stored announcement holds its ids in text order, while the siblings' ids
  // come in no particular order.
  std::vector<std::string> texts(std::vector<Uuid> ids) {
    std::vector<std::string> out;
    for (const auto& id : ids) out.push_back(id.text());
    std::ranges::sort(out);
    return out;
  }
  // The epoch of the last list served. It is raised before signing, so the first call of serve()
  // signs epoch 2, above the account's initial 1.
  std::uint64_t epoch = 1;
};

TEST_F(OwnDevices, TheSiblingsAreKeptToTheListAndToldOncePerChange) {
  describe(kPortatile);
  // An id that is in no list: the sync must drop its description and keep that of the listed
  // sibling.
  const Uuid gone = Uuid::random();
  sibling_says(siblings[0].entry.id, {"android", "Pixel"});
  sibling_says(gone, {"iphone", "iPhone"});

  ASSERT_TRUE(sync());
  EXPECT_EQ(sibling_map(), (store::DispositiviFratelli{{siblings[0].entry.id.text(), {"android", "Pixel"}}}));
  ASSERT_EQ(sender->inviati.size(), 1u);
  const protocol::MessageBody described{protocol::MessageBody::QuestoDispositivo{"mac", "MacBook Air", std::nullopt}};
  EXPECT_EQ(sender->inviati[0].first, described);
  // No target means that the description went to the whole set of siblings in one send.
  EXPECT_EQ(sender->inviati[0].second, std::nullopt);
  EXPECT_EQ(announced(), (store::DispositivoAnnunciato{kPortatile, texts(sender->fratelli)}));

  // Same description and same siblings as recorded, so nothing is sent.
  ASSERT_TRUE(sync());
  EXPECT_EQ(sender->inviati.size(), 1u);

  // A new model is told to every sibling again.
  describe({"mac", "MacBook Pro"});
  ASSERT_TRUE(sync());
  EXPECT_EQ(sender->inviati.size(), 2u);

  // A sibling revoked in the list leaves the map and the set told.
  auto revoked = siblings[0].entry;
  revoked.revoked_at_ms = 5;
  serve({revoked, siblings[1].entry}, account.seed);
  // The sender does not read the list. Left in here, the revoked sibling would still be reported
  // as reached and would end up in the announcement.
  sender->fratelli = {siblings[1].entry.id};
  ASSERT_TRUE(sync());
  EXPECT_TRUE(sibling_map().empty());
  // The description has not changed this time: the smaller set of siblings alone causes the third
  // send.
  EXPECT_EQ(sender->inviati.size(), 3u);
  EXPECT_EQ(announced()->second, texts({siblings[1].entry.id}));
}

TEST_F(OwnDevices, ASiblingThatTheSendMissedIsToldAtTheNextRun) {
  describe(kPortatile);
  sender->fuori_portata = {siblings[1].entry.id};
  ASSERT_TRUE(sync());
  // The record names those the send reached, not those it was meant for; that gap is what triggers
  // the next run.
  EXPECT_EQ(announced()->second, texts({siblings[0].entry.id}));
  sender->fuori_portata.clear();
  ASSERT_TRUE(sync());
  EXPECT_EQ(sender->inviati.size(), 2u);
  // The repeat goes to all siblings again, not just to the one that was missed.
  EXPECT_EQ(sender->inviati[1].second, std::nullopt);
  EXPECT_EQ(announced()->second, texts(sender->fratelli));

  // A failed send writes nothing: the record keeps what the last send reached.
  describe({"mac", "iMac"});
  // Calls are counted from 1 and two have been made, so the third one, made by the next sync,
  // fails.
  sender->fallisce_alla = sender->chiamate + 1;
  auto failed = sync();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().codice(), Codice::non_connesso);
  EXPECT_EQ(announced()->first, kPortatile);
}

TEST_F(OwnDevices, AloneOrUndescribedNothingIsSent) {
  // No description: nothing sent and the map left as it is.
  const Uuid gone = Uuid::random();
  sibling_says(gone, {"iphone", "iPhone"});
  ASSERT_TRUE(sync());
  EXPECT_TRUE(sender->inviati.empty());
  // Without a description the sync stops before tidying the map, so even an id outside the list
  // keeps its entry.
  EXPECT_EQ(sibling_map().size(), 1u);

  // Alone in the account: recorded as told to nobody; a sibling later makes it tell.
  describe(kPortatile);
  serve({}, account.seed);
  ASSERT_TRUE(sync());
  EXPECT_TRUE(sender->inviati.empty());
  EXPECT_TRUE(sibling_map().empty());
  // An announcement with an empty set is stored, which differs from having none. When a sibling
  // appears, the set goes from none to one and the description is sent.
  EXPECT_EQ(announced(), (store::DispositivoAnnunciato{kPortatile, {}}));
  serve({siblings[0].entry}, account.seed);
  sender->fratelli = {siblings[0].entry.id};
  ASSERT_TRUE(sync());
  EXPECT_EQ(sender->inviati.size(), 1u);
  EXPECT_EQ(announced()->second, texts({siblings[0].entry.id}));
}

TEST_F(OwnDevices, AListSignedByAnotherKeyIsRefusedAndNothingIsStored) {
  describe(kPortatile);
  sibling_says(siblings[0].entry.id, {"android", "Pixel"});
  SecretKey32 other;
  system_random().fill(other.mut());
  // The forged list has a higher epoch and a new device, so it would be taken if the epoch alone
  // decided.
  serve({new_sibling("intruso", 2000).entry}, other);
  auto refused = sync();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().codice(), Codice::elenco_dispositivi);
  EXPECT_TRUE(sender->inviati.empty());
  EXPECT_EQ(sibling_map().size(), 1u);
  EXPECT_EQ(announced(), std::nullopt);
  auto stored = stored_device_list(*test_engine(client).store.lock(), account.address);
  ASSERT_TRUE(stored);
  // Either no list was stored yet or it is still the first one; epoch 2 here would mean that the
  // refused list was written.
  EXPECT_TRUE(!*stored || (*stored)->epoch == 1);
}

// No value and an empty list are different results: with the setting unset and no browser there is
// no value, while a setting of 0 gives an empty list. A browser is shown whether the setting is
// unset or 0. With 1, this device's "mac" and the sibling's "android" come out sorted as android,
// mac.
TEST_F(OwnDevices, TheKindsShownToContacts) {
  struct Caso {
    const char* nome;
    std::optional<std::uint8_t> setting;
    std::string mine;
    std::string sibling;
    std::optional<std::vector<std::string>> want;
  };
  const Caso casi[] = {
      {"unset, a browser among them", std::nullopt, "android", "browser", std::vector<std::string>{"browser"}},
      {"unset, no browser", std::nullopt, "android", "mac", std::nullopt},
      {"shown", 1, "mac", "android", std::vector<std::string>{"android", "mac"}},
      {"hidden, no browser", 0, "android", "mac", std::vector<std::string>{}},
      {"hidden, a browser shows itself", 0, "browser", "mac", std::vector<std::string>{"browser"}},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    // One lock covers the whole case, so the store is called directly and not through describe()
    // and sibling_says(), which lock for themselves.
    auto store = test_engine(client).store.lock();
    if (c.setting) {
      ASSERT_TRUE(store::meta_put(*store, "mostra_tipi_ai_contatti_v1", Bytes{*c.setting}));
    } else {
      // Removing the key is its own case: an absent setting gives other results than a stored 0.
      ASSERT_TRUE(store::meta_delete(*store, "mostra_tipi_ai_contatti_v1"));
    }
    ASSERT_TRUE(store::questo_dispositivo_put(*store, {c.mine, "m"}));
    ASSERT_TRUE(store::dispositivo_fratello_put(*store, siblings[0].entry.id, {c.sibling, "m"}));
    EXPECT_EQ(*device_kinds_for_contacts(*store), c.want);
  }
}

TEST(DescribeOwnDevice, ThisDeviceASiblingOrNothing) {
  const Uuid questo = Uuid::random();
  const Uuid fratello = Uuid::random();
  const ContestoDeiDispositivi contesto{questo, kPortatile, {{fratello.text(), {"android", "Pixel"}}}};
  EXPECT_EQ(describe_own_device(contesto, questo), kPortatile);
  EXPECT_EQ(describe_own_device(contesto, fratello), (protocol::InfoDispositivo{"android", "Pixel"}));
  EXPECT_EQ(describe_own_device(contesto, Uuid::random()), std::nullopt);
  // A known id without a description gives the same empty answer as an unknown id.
  EXPECT_EQ(describe_own_device({questo, std::nullopt, {}}, questo), std::nullopt);
}

}  // namespace
}  // namespace qv::client::test
