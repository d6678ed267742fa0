/*
 * Checks that a new display name is told once to the contacts already written to and to the
 * account's other active devices, and that what is still owed survives a restart, a failed send
 * and two runs at once. Two store records drive this: the mark under kNomeDaAnnunciare, which
 * holds the name's version while the announcement is due, and the record pairing a version with
 * the sibling ids already told it. The first fixture runs both halves through the test service;
 * the second has no contacts and so isolates the sibling record. Both put a recorder in the
 * engine's own_devices and drop the cached device list before announcing.
 */
#include "dispositivi/nome.hpp"

#include <algorithm>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "../invio/prova_invio.hpp"
#include "con_servizio.hpp"
#include "fratelli_di_prova.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/client/facciata/profilo.hpp"
#include "ricezione/stato_dell_area.hpp"
#include "ricezione/testa.hpp"
#include "qv/client/invio.hpp"
#include "qv/crypto/cursor.hpp"
#include "qv/store/account/profilo.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::test {
namespace {

// The store keeps the told ids as sorted text, so expected ids are put in the same order before
// they are compared.
std::vector<std::string> sorted_texts(const std::vector<Uuid>& ids) {
  std::vector<std::string> out;
  for (const auto& id : ids) out.push_back(id.text());
  std::ranges::sort(out);
  return out;
}

// The contacts are told through a real session with the test service; the siblings through
// the recorder.
struct CartellaPrima {
  // Bases are built in the order they are listed, so the folder exists before InvioColServizio is
  // handed a path inside it, and it is destroyed only after that base is gone. As a plain member
  // of NomeAnnunciato it would be built too late.
  TemporaryFolder cartella;
};
struct NomeAnnunciato : CartellaPrima, InvioColServizio {
  NomeAnnunciato() : InvioColServizio(cartella.path / "profilo.qvdb") {
    // The siblings' member initialisers have already run when this body starts. Our own device
    // goes first, then the two siblings, signed together as epoch 2 with the account's seed.
    std::vector<protocol::DeviceEntry> entries{{io.device, io.public_keys(), "pc", 1000, std::nullopt, 0, 0}};
    for (const auto& f : siblings) entries.push_back(f.entry);
    servizio.stato().servi_elenco(
        protocol::sign_device_list(io.address, 2, std::move(entries), 1002, io.identity.signing_seed));
    install();
  }
  // The recorder hangs on the engine, so it has to be installed again after the client is
  // reopened. Each call makes a fresh one, and counts taken afterwards cover only the sends of the
  // new client.
  void install() {
    fratelli = std::make_shared<FratelliDiProva>();
    for (const auto& f : siblings) fratelli->fratelli.push_back(f.entry.id);
    engine().own_devices = fratelli;
  }
  void announce() {
    forget_device_list_cache(engine());
    corri(announce_display_name(engine()));
  }
  // Looks only at whether the mark is present, not at the version in it.
  bool due() { return store::meta_get(*engine().store.lock(), kNomeDaAnnunciare)->has_value(); }
  // The count is cumulative: 1 after the greeting, 2 once the name has arrived as well.
  std::size_t delivered(PariDiProva& p) {
    raccogli_consegne(p);
    return p.ricevuti.size();
  }

  std::vector<FratelloConChiavi> siblings{new_sibling("telefono", 1000), new_sibling("tablet", 1001)};
  std::shared_ptr<FratelliDiProva> fratelli;
};

TEST_F(NomeAnnunciato, ContactsAndSiblingsAreToldOnceEvenAfterARestartWhileDue) {
  auto& bea = pari("bea", 1);
  auto& carlo = pari("carlo", 1);
  connetti();
  ASSERT_TRUE(scrivi(bea, "ciao"));
  ASSERT_TRUE(aspetta([&] { return delivered(bea) == 1; }));

  // Stopped right after the name was stored with its mark, before any announcement ran. The
  // session's own upkeep announces what is due, so the session ends before the mark is written.
  end_running_session(engine());
  ASSERT_TRUE(aspetta([&] { return !engine().session_running; }));
  {
    // The name and its mark are written under one lock, the mark being the version as eight
    // big-endian bytes. The block ends before the client is closed, so the lock does not outlive
    // the engine it belongs to.
    auto st = engine().store.lock();
    auto profilo = store::set_nome_mostrato(*st, "Anna");
    ASSERT_TRUE(profilo);
    ASSERT_TRUE(store::meta_put(*st, kNomeDaAnnunciare, ByteWriter{}.u64_be(profilo->versione).finish()));
  }
  chiudi_client();
  apri_client();
  // Has to come before connetti(), since the new session may announce at once and the sends must
  // reach this recorder. The explicit announce() below may then find the work already done; the
  // totals are the same either way.
  install();
  ASSERT_TRUE(due());
  connetti();

  announce();
  // Only the contact we wrote to hears of it.
  ASSERT_TRUE(aspetta([&] { return delivered(bea) == 2; }));
  EXPECT_EQ(delivered(carlo), 0u);
  EXPECT_FALSE(due());
  ASSERT_EQ(fratelli->inviati.size(), 2u);
  for (std::size_t i = 0; i < siblings.size(); ++i) {
    // Each sibling gets a bare "not typing" body, in the order of the list, so the name is not in
    // the body compared here.
    EXPECT_EQ(fratelli->inviati[i].first, protocol::MessageBody{protocol::MessageBody::Typing{false}});
    EXPECT_EQ(fratelli->inviati[i].second, siblings[i].entry.id);
  }
  auto told = store::load_nome_detto_ai_fratelli(*engine().store.lock());
  ASSERT_TRUE(told && *told);
  EXPECT_EQ((*told)->second, sorted_texts(fratelli->fratelli));

  announce();
  // There is no event to wait for when nothing should happen, so a wrongly repeated delivery gets
  // 100 ms to show up.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(delivered(bea), 2u);
  EXPECT_EQ(fratelli->inviati.size(), 2u);
}

TEST_F(NomeAnnunciato, SettingANewNameStartsTheAnnouncement) {
  auto& bea = pari("bea", 1);
  connetti();
  ASSERT_TRUE(scrivi(bea, "ciao"));
  ASSERT_TRUE(aspetta([&] { return delivered(bea) == 1; }));
  ASSERT_TRUE(imposta_nome_mostrato(*client, "Anna"));
  // Nobody calls announce() here: setting the name starts the work in the background. The contact,
  // the mark and the siblings are polled together because nothing here fixes which is finished
  // first.
  ASSERT_TRUE(aspetta([&] { return delivered(bea) == 2 && !due() && fratelli->inviati.size() == 2; }));
  // The same name again announces nothing.
  ASSERT_TRUE(imposta_nome_mostrato(*client, "Anna"));
  EXPECT_FALSE(due());
}

// A name adopted from another of our devices is announced once its delivery has committed.
TEST_F(NomeAnnunciato, ANameTakenFromASiblingIsAnnouncedAfterTheCommit) {
  auto& bea = pari("bea", 1);
  connetti();
  ASSERT_TRUE(scrivi(bea, "ciao"));
  ASSERT_TRUE(aspetta([&] { return delivered(bea) == 1; }));
  {
    auto st = engine().store.lock();
    auto profilo = store::set_nome_mostrato(*st, "Anna");
    ASSERT_TRUE(profilo);
    ASSERT_TRUE(store::meta_put(*st, kNomeDaAnnunciare, ByteWriter{}.u64_be(profilo->versione).finish()));
  }
  // The flag is the only thing set in the content. The name and mark were stored just above, as a
  // committed delivery would have left them, and this call has to start the announcement from
  // them.
  OpenedContent content;
  content.announce_own_name = true;
  corri(stato_di(engine().ricezione).dopo_il_commit->check_chain_head(engine(), io.address, siblings.front().entry.id,
                                                            std::move(content)));
  ASSERT_TRUE(aspetta([&] { return delivered(bea) == 2 && !due() && fratelli->inviati.size() == 2; }));
}

TEST_F(NomeAnnunciato, ABlockedContactIsNeverTold) {
  auto& bea = pari("bea", 1);
  auto& dora = pari("dora", 1);
  auto& elio = pari("elio", 1);
  connetti();
  for (auto* p : {&bea, &dora, &elio}) ASSERT_TRUE(scrivi(*p, "ciao"));
  ASSERT_TRUE(aspetta([&] { return delivered(bea) == 1 && delivered(dora) == 1 && delivered(elio) == 1; }));
  {
    auto st = engine().store.lock();
    auto contact = **store::get_contact(*st, dora.indirizzo());
    contact.blocked = true;
    ASSERT_TRUE(store::put_contact(*st, contact, 0));
  }
  std::optional<std::expected<std::uint64_t, ClientError>> told;
  // Spawned rather than run to its end, because the test must move the clock while the coroutine
  // waits. The engine and the result are parameters, not captures: captures live in the temporary
  // lambda, which is gone before the coroutine resumes.
  esecuzione::spawn_task(client->runtime().executor(), [](Engine& e, auto& out) -> boost::asio::awaitable<void> {
    out = co_await announce_name_to_contacts(e);
  }(engine(), told));
  // The pause between two contacts runs on the virtual clock.
  ASSERT_TRUE(aspetta([&] {
    // The clock moves by one pause at every poll, since the test cannot tell when the coroutine
    // begins to wait.
    orologio->avanza(kPausaTraLePersone);
    return told.has_value();
  }));
  ASSERT_TRUE(*told);
  // Three contacts were written to and one is blocked, so two are told. Those two then hold a
  // greeting and a name each, 4 in all, while the blocked one stays at its greeting.
  EXPECT_EQ(**told, 2u);
  EXPECT_TRUE(aspetta([&] { return delivered(bea) + delivered(elio) == 4; }));
  EXPECT_EQ(delivered(dora), 1u);
}

// The siblings' half on its own: no contact is due.
struct NomeAiFratelli : ::testing::Test {
  // Member order matters: the client needs the service and the folder, the account needs the
  // client and the siblings, and install() needs the client and the siblings.
  servizio::Servizio servizio;
  TemporaryFolder cartella;
  Client client = open_trusting(config_for(servizio.indirizzo(), cartella.path / "magazzino.db"), servizio.ca_pem());
  std::vector<FratelloConChiavi> siblings{new_sibling("telefono", 1000), new_sibling("tablet", 1001), new_sibling("tv", 1002)};
  AccountProprio account = create_own_account(servizio, client, "carla", entries_of(siblings));
  std::shared_ptr<FratelliDiProva> sender = install();
  // The list made with the account is epoch 1; serve() raises this first, so its first list is
  // epoch 2.
  std::uint64_t epoch = 1;

  std::shared_ptr<FratelliDiProva> install() {
    auto s = std::make_shared<FratelliDiProva>();
    for (const auto& f : siblings) s->fratelli.push_back(f.entry.id);
    test_engine(client).own_devices = s;
    return s;
  }
  // Stores the name without a mark, so no contact becomes due. The ASSERT leaves only this helper,
  // not the calling test.
  void name(std::string_view nome) { ASSERT_TRUE(store::set_nome_mostrato(*test_engine(client).store.lock(), nome)); }
  void announce() {
    forget_device_list_cache(test_engine(client));
    run(client, announce_display_name(test_engine(client)));
  }
  std::optional<store::NomeDettoAiFratelli> told() {
    return *store::load_nome_detto_ai_fratelli(*test_engine(client).store.lock());
  }
  std::vector<std::optional<Uuid>> targets() {
    std::vector<std::optional<Uuid>> out;
    for (const auto& [body, target] : sender->inviati) out.push_back(target);
    return out;
  }
  // Our own entry stays first and the epoch goes up. The recorder is then given the active entries
  // only, to match what the new list allows.
  void serve(std::vector<protocol::DeviceEntry> others) {
    auto entries = std::vector<protocol::DeviceEntry>{account.list.devices.front()};
    entries.insert(entries.end(), others.begin(), others.end());
    servizio.stato().servi_elenco(
        protocol::sign_device_list(account.address, ++epoch, std::move(entries), servizio.stato().ora_ms(), account.seed));
    sender->fratelli.clear();
    for (const auto& e : others) {
      if (e.active()) sender->fratelli.push_back(e.id);
    }
  }
};

TEST_F(NomeAiFratelli, AFailedSendRecordsNothingAndTheNextRunTellsAllAgain) {
  name("Carla");
  // The second send fails, leaving one recorded and no told record. The next run starts over with
  // all three, so 1 + 3 = 4 and the first sibling hears it twice.
  sender->fallisce_alla = 2;
  announce();
  EXPECT_EQ(sender->inviati.size(), 1u);
  EXPECT_EQ(told(), std::nullopt);
  announce();
  EXPECT_EQ(sender->inviati.size(), 4u);
  EXPECT_EQ(told()->second, sorted_texts(sender->fratelli));
}

// The later run waits for the earlier one, then finds every sibling told.
TEST_F(NomeAiFratelli, TwoRunsAtOnceTellEachSiblingOnce) {
  name("Carla");
  forget_device_list_cache(test_engine(client));
  run(client, [](Engine& e) -> boost::asio::awaitable<void> {
    using namespace boost::asio::experimental::awaitable_operators;
    // Both runs start together and the line ends when both have finished. Without the wait between
    // them there could be 6 sends instead of 3.
    co_await (announce_display_name(e) && announce_display_name(e));
  }(test_engine(client)));
  EXPECT_EQ(targets().size(), siblings.size());
  EXPECT_EQ(told()->second, sorted_texts(sender->fratelli));
}

TEST_F(NomeAiFratelli, OnlyTheSiblingsNotYetToldTheVersionAreTargets) {
  announce();
  EXPECT_TRUE(sender->inviati.empty()) << "no name was ever set";

  name("Carla");
  announce();
  ASSERT_EQ(sender->inviati.size(), 3u);

  // A sibling linked later is told alone; a revoked one never.
  auto revoked = siblings[2].entry;
  revoked.revoked_at_ms = 5;
  const auto later = new_sibling("nuovo", 3000);
  serve({siblings[0].entry, siblings[1].entry, revoked, later.entry});
  announce();
  EXPECT_EQ(targets().back(), later.entry.id);
  EXPECT_EQ(sender->inviati.size(), 4u);
  // Only the presence of the new id is checked; whether the revoked one remains in the record is
  // left open.
  auto ids = told()->second;
  EXPECT_NE(std::ranges::find(ids, later.entry.id.text()), ids.end());

  // A new name starts over for every active sibling.
  name("Carla B.");
  const auto before = sender->inviati.size();
  announce();
  // Three again: the two first siblings still active and the one linked later.
  EXPECT_EQ(sender->inviati.size(), before + 3);
  EXPECT_EQ(told()->second, sorted_texts(sender->fratelli));
  const auto versione = store::load_profilo(*test_engine(client).store.lock())->versione;
  EXPECT_EQ(told()->first, versione);
}

TEST_F(NomeAiFratelli, ThePendingMarkForContacts) {
  struct Caso {
    const char* nome;
    Bytes mark;
    bool stays;
  };
  const Caso casi[] = {
      {"seven bytes is no mark", Bytes(7, 0), true},
      {"a version with no name ever set tells nobody and is cleared", ByteWriter{}.u64_be(0).finish(), false},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    // Each case overwrites the mark the one before may have left, so the seven bytes that stay
    // need no cleanup.
    ASSERT_TRUE(store::meta_put(*test_engine(client).store.lock(), kNomeDaAnnunciare, c.mark));
    announce();
    auto left = store::meta_get(*test_engine(client).store.lock(), kNomeDaAnnunciare);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->has_value(), c.stays);
    EXPECT_TRUE(sender->inviati.empty());
  }
}

}  // namespace
}  // namespace qv::client::test
