/*
 * Checks that a message committed just before the program stopped is announced at the next start,
 * and only once. A receiver on a database file takes deliveries from a test writer, is closed and
 * opened again, and the events drained after each opening show what was still owed. One test makes
 * the stop with a hook that runs after the commit; the other writes the owed marks by hand and
 * takes the file back to the earlier schema before opening it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "../../../qv-store/tests/annunci_di_prova.hpp"
#include "prova_client.hpp"
#include "qv/client/prova/motore.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/prova/ricezione.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/gruppi/nuovo_messaggio_di_gruppo.hpp"
#include "qv/store/messaggi/nuovi_messaggi.hpp"
#include "ricezione/stato_dell_area.hpp"

namespace qv::client::test {
namespace {

using prova::Dispositivo;
using prova::Scrivente;

// The program stops right after the commit of the message with this body: what follows the
// commit (its events among it) never runs, and the service, never told, hands it again.
class ArrestoDopoIlCommit final : public ControlloDellaTesta {
 public:
  explicit ArrestoDopoIlCommit(std::string corpo) : corpo_(std::move(corpo)) {}
  boost::asio::awaitable<void> check_chain_head(Engine& engine, protocol::IdentityAddress sender, Uuid device,
                                                OpenedContent content) override {
    // The text is looked for among the events the delivery is about to announce, so deliveries
    // with other bodies go on to the real check.
    const bool ferma = std::ranges::any_of(content.events, [&](const ClientEvent& e) {
      const auto* m = std::get_if<eventi::MessageReceived>(&e);
      return m && m->body == corpo_;
    });
    // Returning here skips the rest but reports no error, so the receive call still succeeds for
    // the interrupted message.
    if (ferma) co_return;
    co_await reale_->check_chain_head(engine, std::move(sender), device, std::move(content));
  }

 private:
  std::string corpo_;
  std::shared_ptr<ControlloDellaTesta> reale_ = chain_head_check();
};

// A receiver whose store outlives its client. The order of the fields matters: the path needs the
// folder, and the client needs the path and the clock. Destruction runs the other way, so the
// client closes the database before the folder goes.
struct RiceventeSuFile {
  RiceventeSuFile() { bundle = prova::prepara(engine(), io); }
  Engine& engine() { return test_engine(*client); }
  void riapri() {
    // The old client must be gone before the new one opens the same file; emplace alone would
    // evaluate apri while the old one still held it.
    client.reset();
    client.emplace(apri(config_di_prova(percorso), servizi()));
  }
  [[nodiscard]] std::expected<void, ClientError> ricevi(const Scrivente& da, const protocol::Envelope& busta, bool prima) {
    // Only the first message of a session is handed over with its initial part. Later ones must
    // pass prima as false and rely on the session already stored.
    auto iniziale = prima ? da.sessione.iniziale : std::nullopt;
    return esecuzione::block_on(client->runtime(),
                                receive_delivery(engine(), da.io.indirizzo, da.io.id, busta, iniziale, orologio->ms));
  }
  // The messages announced since the last look.
  std::vector<eventi::MessageReceived> annunciati() {
    std::vector<eventi::MessageReceived> out;
    // Takes every event off the queue and keeps only the messages from people, so a test that also
    // needs group events has to drain for itself.
    for (const auto& e : drain_events(engine())) {
      if (const auto* m = std::get_if<eventi::MessageReceived>(&e)) out.push_back(*m);
    }
    return out;
  }
  std::vector<std::string> corpi_annunciati() {
    std::vector<std::string> out;
    for (const auto& m : annunciati()) out.push_back(m.body);
    return out;
  }
  ClientServices servizi() {
    ClientServices s;
    s.orologio = orologio;
    return s;
  }

  TemporaryFolder cartella;
  std::shared_ptr<OrologioDiProva> orologio = [] {
    auto o = std::make_shared<OrologioDiProva>();
    // Starts one second ahead of the system clock and then stands still, also across a reopening,
    // since the same clock is given to each client.
    o->ms = esecuzione::orologio_di_sistema()->unix_ms() + 1000;
    return o;
  }();
  std::filesystem::path percorso = cartella.path / "magazzino.db";
  std::optional<Client> client{apri(config_di_prova(percorso), servizi())};
  Dispositivo io;
  protocol::PreKeyBundle bundle;
};

TEST(ArriviDaAnnunciare, AMessageStoredWhenTheProgramStoppedIsAnnouncedOnceAtTheNextStart) {
  RiceventeSuFile noi;
  Scrivente lei(noi.bundle, "bea");
  {
    protocol::Contact c;
    c.address = lei.io.indirizzo;
    c.username = "bea";
    c.identity = lei.io.pubblica();
    auto store = noi.engine().store.lock();
    prova::must(store::put_contact(*store, c, 1));
  }
  // Has to be in place before the deliveries: "uno" passes through it, and "due" is stored but not
  // announced.
  stato_di(noi.engine().ricezione).dopo_il_commit = std::make_shared<ArrestoDopoIlCommit>("due");
  const auto prima = lei.scrivi("uno");
  const auto interrotta = lei.scrivi("due");
  ASSERT_TRUE(noi.ricevi(lei, prima, true));
  ASSERT_TRUE(noi.ricevi(lei, interrotta, false));
  const auto uno = noi.annunciati();
  ASSERT_EQ(uno.size(), 1u);
  EXPECT_EQ(uno[0].body, "uno");

  // As the event would have said it, but for its row being the next one.
  noi.riapri();
  const auto due = noi.annunciati();
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0].body, "due");
  EXPECT_EQ(due[0].peer, uno[0].peer);
  EXPECT_EQ(due[0].peer_name, "bea");
  ASSERT_TRUE(due[0].row_id && uno[0].row_id);
  // Consecutive rows show that "due" was already stored when the program stopped, and was not
  // written again at the start.
  EXPECT_EQ(*due[0].row_id, *uno[0].row_id + 1);
  // The delivery the service never saw taken comes back, and is only a copy.
  ASSERT_TRUE(noi.ricevi(lei, interrotta, false));
  // A new message after the copy shows that the session still works, and its being the only one
  // announced shows that the copy was silent.
  ASSERT_TRUE(noi.ricevi(lei, lei.scrivi("tre"), false));
  EXPECT_EQ(noi.corpi_annunciati(), std::vector<std::string>{"tre"});
  noi.riapri();
  EXPECT_TRUE(noi.annunciati().empty());
}

// A store the previous version left with owed marks, one of a person and one of a group: the
// first start announces each message once, with its flags, and the next start none of them.
TEST(ArriviDaAnnunciare, TheMarksOfAStoreThePreviousVersionLeftAreAnnouncedOnce) {
  RiceventeSuFile noi;
  Scrivente lei(noi.bundle, "bea");
  // The expected event, with the text, time and uid the message is stored with below. Its row is
  // filled in only once the store has given it.
  eventi::MessageReceived nominata{protocol::address_to_text(lei.io.indirizzo), "bea", "ci sei?", 2000, true,
                                   "00000000-0000-4000-8000-000000000002", true};
  eventi::GroupMessage nel_gruppo{"ab01", "carla", "a tutti", std::nullopt};
  {
    auto store = noi.engine().store.lock();
    protocol::Contact c;
    c.address = lei.io.indirizzo;
    c.username = "bea";
    store::test::must(store::put_contact(*store, c, 1));
    store::NewMessage m;
    m.peer = lei.io.indirizzo;
    m.state = "ricevuto";
    m.at_ms = 1000;
    m.body = "gia' annunciata";
    m.uid = "00000000-0000-4000-8000-000000000001";
    // This one gets no owed mark, so announcing it at the start would break the comparison with a
    // single expected message.
    store::test::must(store::store_message(*store, m, {}, 0));
    // The same object is used again: peer and state carry over, and only the time, body and uid
    // change.
    m.at_ms = nominata.at_ms;
    m.body = nominata.body;
    m.uid = nominata.uid;
    nominata.row_id = store::test::must(store::store_message(*store, m, {}, 0));
    store::NewGroupMessage g;
    g.group_id = nel_gruppo.group_id;
    g.sender = nel_gruppo.sender;
    g.body = nel_gruppo.body;
    g.state = "ricevuto";
    g.at_ms = 2000;
    nel_gruppo.row_id = store::test::must(store::group_message_insert(*store, g, std::nullopt, false, false, 0));
    // The flags live in the mark and not in the message, and the event must carry both of them
    // after the upgrade.
    store::test::put_owed_record(*store, {.riga = *nominata.row_id, .mi_nomina = true, .via_diretta = true});
    store::test::put_owed_record(
        *store, {.riga = *nel_gruppo.row_id, .tipo = store::TipoDiArrivo::Gruppo, .group_id = nel_gruppo.group_id});
  }
  // The client is closed before the file is rewritten underneath it. The block above has already
  // released the store lock.
  noi.client.reset();
  store::test::to_version_before_owed_rows(noi.percorso);

  noi.riapri();
  // Drained once and filtered twice, because a second drain would find the queue empty and the
  // group message would seem lost.
  const auto annunciati = drain_events(noi.engine());
  EXPECT_EQ(di_tipo<eventi::MessageReceived>(annunciati), std::vector{nominata});
  EXPECT_EQ(di_tipo<eventi::GroupMessage>(annunciati), std::vector{nel_gruppo});
  noi.riapri();
  const auto dopo = drain_events(noi.engine());
  EXPECT_TRUE(di_tipo<eventi::MessageReceived>(dopo).empty());
  EXPECT_TRUE(di_tipo<eventi::GroupMessage>(dopo).empty());
}

}  // namespace
}  // namespace qv::client::test
