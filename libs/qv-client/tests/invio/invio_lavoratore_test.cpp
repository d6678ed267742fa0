#include "invio/lavoratore.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "allegati/pronti.hpp"
#include "allegati/stato_dell_area.hpp"
#include "prova_fratelli.hpp"
#include "prova_invio.hpp"
#include "qv/client/allegati.hpp"
#include "qv/client/facciata/invii.hpp"
#include "invio/righe.hpp"
#include "invio/stato_dell_area.hpp"
#include "qv/client/stato_della_sessione.hpp"
#include "qv/servizio/controlli.hpp"
#include "qv/store/allegati/caricamenti.hpp"
#include "qv/store/messaggi/eliminazioni.hpp"
#include "qv/store/messaggi/righe.hpp"
#include "qv/store/messaggi/senza_frame.hpp"

namespace qv::client::test {
namespace {

using B = protocol::MessageBody;

using Corsie = InvioColServizio;

TEST_F(Corsie, AFailingConversationHoldsOnlyItsOwnLane) {
  auto& a = pari("bea", 1);
  auto& b = pari("carla", 1);
  chiave_di_accesso(a);
  chiave_di_accesso(b);
  // Three rows wait, oldest first: a1, b1, a2.
  std::map<std::string, std::int64_t> righe;
  for (const auto& [chi, testo] : {std::pair{&a, "a1"}, std::pair{&b, "b1"}, std::pair{&a, "a2"}}) {
    const B body{B::Text{testo, std::nullopt, std::nullopt, {}, std::nullopt}};
    righe[testo] = *write_sending_row(engine(), {chi->indirizzo(), body, fresh_uuid_text(), std::nullopt, store::kInInvio}, false);
    ASSERT_TRUE(*store::row_requeue(*engine().store.lock(), 0, righe[testo]));
  }
  servizio.stato().controlli().imponi({"/v1/sealed", 429, "", "troppe richieste", 1});
  // The session's own worker makes the first pass; the rows it leaves behind get a delayed run.
  connetti();
  // Its pass ends after the copies to our own devices; a run started before then only asks it to run again.
  ASSERT_TRUE(aspetta([&] {
    return stato_della_riga(righe["b1"]) == "consegnato" && stato_di(engine().invio).retry_scheduled &&
           !stato_di(engine().invio).worker_running;
  }));
  raccogli_consegne(a);
  raccogli_consegne(b);
  EXPECT_TRUE(a.ricevuti.empty());
  EXPECT_EQ(b.ricevuti.size(), 1U);
  EXPECT_EQ(stato_della_riga(righe["a1"]), "in_coda");
  EXPECT_EQ(stato_della_riga(righe["a2"]), "in_coda");
  EXPECT_EQ(stato_della_riga(righe["b1"]), "consegnato");
  corri(send_worker(condiviso()));
  raccogli_consegne(a);
  EXPECT_EQ(a.ricevuti.size(), 2U);
  EXPECT_EQ(stato_della_riga(righe["a2"]), "consegnato");
  // The first pass left rows behind: its delayed run comes after 2 s and finds nothing.
  EXPECT_TRUE(stato_di(engine().invio).retry_scheduled);
  orologio->avanza(3s);
  EXPECT_TRUE(aspetta([&] { return !stato_di(engine().invio).retry_scheduled; }));
}

TEST_F(Corsie, APassLetsGoOfAWaitingAttachmentThatNoRowWants) {
  const std::string id(32, 'c');
  ASSERT_TRUE(store::caricamento_put(*engine().store.lock(), {id, std::nullopt, 600, false}));
  corri(send_worker(condiviso()));
  EXPECT_FALSE(*store::caricamento_get(*engine().store.lock(), id));
}

// A row given up stays there to be sent again by hand, so its own upload record stays; the
// run lets go of that upload, and of a waiting upload that no row wants.
TEST_F(Corsie, AGivenUpRowLetsItsUploadGoFromThisRun) {
  auto& a = pari("bea", 1);
  protocol::AttachmentRef foto;
  foto.id = std::string(32, 'f');
  foto.size = 600;
  foto.mime = "image/png";
  foto.filename = "gita.png";
  const std::string orfano(32, 'o');
  const B body{B::Text{"con la foto", std::nullopt, std::nullopt, {}, std::nullopt}};
  const auto riga = *write_sending_row(engine(), {a.indirizzo(), body, fresh_uuid_text(), foto, store::kInInvio}, false);
  ASSERT_TRUE(*store::row_requeue(*engine().store.lock(), 0, riga));
  for (const auto& id : {foto.id, orfano}) {
    ASSERT_TRUE(store::caricamento_put(*engine().store.lock(), {id, std::string("gettone-") + id, 600, false}));
  }
  constexpr std::uint64_t kNumero = 7;
  register_waiting_upload(engine(), kNumero, {foto, "bea", 0, "gettone-" + foto.id, 600, false});
  ASSERT_TRUE(stato_di(engine().allegati).caricamenti.lock()->parcheggiati.contains(foto.id));

  give_up_queued_row(engine(), {std::nullopt, riga});

  EXPECT_EQ(stato_della_riga(riga), "non_inviato");
  EXPECT_FALSE(stato_di(engine().allegati).caricamenti.lock()->parcheggiati.contains(foto.id));
  EXPECT_FALSE(stato_di(engine().allegati).caricamenti.lock()->in_corso.contains(kNumero));
  EXPECT_TRUE(*store::caricamento_get(*engine().store.lock(), foto.id));
  EXPECT_TRUE(*store::abandoned_upload_of(*engine().store.lock(), orfano));
}

TEST_F(Corsie, RowsQueuedWithoutASessionLeaveOnceItConnects) {
  auto& a = pari("bea", 2);
  const B body{B::Text{"mentre ero via", std::nullopt, std::nullopt, {}, std::nullopt}};
  const auto uid = fresh_uuid_text();
  const auto riga = *write_sending_row(engine(), {a.indirizzo(), body, uid, std::nullopt, store::kInInvio}, false);
  ASSERT_TRUE(*store::row_requeue(*engine().store.lock(), 0, riga));
  engine().linea.offline = true;
  connetti();
  ASSERT_TRUE(aspetta([&] {
    return stato_della_riga(riga) == "consegnato" && *store::outbox_count(*engine().store.lock()) == 0;
  })) << stato_della_riga(riga);
  raccogli_consegne(a);
  EXPECT_EQ(a.ricevuti, (std::map<std::string, std::size_t>{{uid, 2}}));
}

// A device of ours without a session makes the copy of each message look our keys up by name,
// a request the service may answer 502 and the request core may repeat after a pause.
struct RicercheDellaRigaInCoda : ConIFratelli {
  RicercheDellaRigaInCoda() {
    fratelli.emplace_back(Fratello{nuovo_fratello(), std::nullopt, false, 0});
    pubblica_elenco();
    servizio.stato().controlli().spia([this](const servizio::Richiesta& r, bool gestita) {
      if (!gestita && r.metodo == "GET" && r.percorso == "/v1/keys/-") ++ricerche;
    });
  }
  ~RicercheDellaRigaInCoda() override { servizio.stato().controlli().spia({}); }
  // The lookups `invio` makes while the first one fails once. From that failure on the clock
  // moves a second at a time, so a repeat shows rather than waits.
  unsigned ricerche_di(const std::function<void()>& invio) {
    servizio.stato().controlli().imponi({"/v1/keys/-", 502, "", "giu", 1});
    const unsigned prima = ricerche;
    std::jthread orologiaio([this, prima](std::stop_token fine) {
      while (!fine.stop_requested()) {
        std::this_thread::sleep_for(200ms);
        if (ricerche != prima) orologio->avanza(1s);
      }
    });
    invio();
    orologiaio.request_stop();
    orologiaio.join();
    return ricerche - prima;
  }
  std::atomic<unsigned> ricerche = 0;
};

TEST_F(RicercheDellaRigaInCoda, AQueuedRowsSendNeverRepeatsALookup) {
  auto& bea = pari("bea", 1);
  chiave_di_accesso(bea);
  connetti();
  const B body{B::Text{"dalla coda", std::nullopt, std::nullopt, {}, std::nullopt}};
  const auto riga = *write_sending_row(engine(), {bea.indirizzo(), body, fresh_uuid_text(), std::nullopt, store::kInInvio}, false);
  ASSERT_TRUE(*store::row_requeue(*engine().store.lock(), 0, riga));
  EXPECT_EQ(ricerche_di([&] { EXPECT_TRUE(corri(send_queued_row(condiviso(), RigaInCoda{std::nullopt, riga}))); }), 1U);
  // The message itself went; only the copy to our devices waits for a later send.
  EXPECT_EQ(stato_della_riga(riga), "consegnato");

  // A message sent at once has the request core repeat the lookup.
  const B subito{B::Text{"subito", std::nullopt, std::nullopt, {}, std::nullopt}};
  EXPECT_EQ(ricerche_di([&] {
              EXPECT_TRUE(corri(send_to_peer(condiviso(), SendRequest{SendTarget{SendTarget::ByName{"bea"}}, subito})));
            }),
            2U);
}

TEST_F(Corsie, ASlowConversationDoesNotHoldANewMessageOfAnother) {
  auto& a = pari("bea", 1);
  auto& b = pari("carla", 1);
  B testo{B::Text{"x", std::nullopt, std::nullopt, {}, std::nullopt}};
  const auto riga_a = *write_sending_row(engine(), {a.indirizzo(), testo, "u1", std::nullopt, store::kInInvio}, false);
  const auto riga_b = *write_sending_row(engine(), {b.indirizzo(), testo, "u2", std::nullopt, store::kInInvio}, false);
  *stato_di(engine().invio).current_lane.lock() = *store::row_conversation_tag(*engine().store.lock(), {std::nullopt, riga_a});
  EXPECT_TRUE(must_wait_behind_earlier_rows(engine(), riga_a));
  EXPECT_FALSE(must_wait_behind_earlier_rows(engine(), riga_b));
}

// A row that another send holds while it goes out holds the later rows of its conversation,
// and only those, until that send lets it go.
TEST_F(Corsie, ARowAnotherSendHoldsHoldsTheLaterRowsOfItsConversation) {
  auto& a = pari("bea", 1);
  auto& b = pari("carla", 1);
  B testo{B::Text{"x", std::nullopt, std::nullopt, {}, std::nullopt}};
  ClaimedRows tenute(condiviso());
  const auto prima = *write_sending_row(engine(), {a.indirizzo(), testo, "u1", std::nullopt, store::kInInvio}, false, &tenute);
  const auto dopo = *write_sending_row(engine(), {a.indirizzo(), testo, "u2", std::nullopt, store::kInInvio}, false);
  const auto altra = *write_sending_row(engine(), {b.indirizzo(), testo, "u3", std::nullopt, store::kInInvio}, false);
  EXPECT_FALSE(must_wait_behind_earlier_rows(engine(), prima));
  EXPECT_TRUE(must_wait_behind_earlier_rows(engine(), dopo));
  EXPECT_FALSE(must_wait_behind_earlier_rows(engine(), altra));
  tenute.release_claimed_rows();
  EXPECT_FALSE(must_wait_behind_earlier_rows(engine(), dopo));
}

// Texts handed to the facade from several threads at once, while the service holds the first
// post it is given until it has taken in another or every send has answered: each send answers
// once its row is queued, before any of it goes out, and the contact gets the texts in the
// order their rows were written.
TEST_F(Corsie, ABurstOfTextsToOneContactArrivesInTheOrderItsRowsWereWritten) {
  auto& a = pari("bea", 1);
  chiave_di_accesso(a);
  connetti();
  constexpr int kTesti = 6;
  std::mutex m;
  std::condition_variable cv;
  int tornati = 0;
  int presi = 0;
  bool primo = true;
  servizio.stato().controlli().spia([&](const servizio::Richiesta& r, bool gestita) {
    if (r.metodo != "POST" || r.percorso != "/v1/sealed") return;
    std::unique_lock lock(m);
    if (gestita) {
      ++presi;
      cv.notify_all();
      return;
    }
    // The bound only ends a test gone wrong.
    if (std::exchange(primo, false)) cv.wait_for(lock, 60s, [&] { return presi > 0 || tornati == kTesti; });
  });
  {
    std::vector<std::jthread> fili;
    for (int i = 0; i < kTesti; ++i) {
      fili.emplace_back([&, i] {
        EXPECT_TRUE(queue_text_blocking(*client, a.nome, "raffica-" + std::to_string(i), std::nullopt));
        std::lock_guard lock(m);
        ++tornati;
        cv.notify_all();
      });
    }
  }
  std::vector<std::int64_t> righe;
  std::vector<std::string> scritti;
  for (std::int64_t riga = 1; righe.size() < kTesti && riga < 1000; ++riga) {
    auto row = store::get_message(*engine().store.lock(), riga);
    if (!row || !*row || !(*row)->outgoing || !(*row)->message.body.starts_with("raffica-")) continue;
    righe.push_back(riga);
    scritti.push_back((*row)->message.uid);
  }
  ASSERT_EQ(righe.size(), std::size_t{kTesti});
  EXPECT_TRUE(aspetta([&] {
    return std::ranges::all_of(righe, [&](std::int64_t riga) { return stato_della_riga(riga) == "consegnato"; });
  }));
  servizio.stato().controlli().spia({});
  raccogli_consegne(a);
  std::vector<std::string> arrivati;
  for (const auto& aperto : a.aperti) {
    if (std::ranges::find(scritti, aperto.id) != scritti.end()) arrivati.push_back(aperto.id);
  }
  EXPECT_EQ(arrivati, scritti);
}

TEST_F(Corsie, AnAttachmentRowHoldsANewMessageOnlyWhenItBlocksThatConversation) {
  auto& a = pari("bea", 1);
  B testo{B::Text{"x", std::nullopt, std::nullopt, {}, std::nullopt}};
  const auto riga = *write_sending_row(engine(), {a.indirizzo(), testo, "u1", std::nullopt, store::kInInvio}, false);
  const auto corsia = *store::row_conversation_tag(*engine().store.lock(), {std::nullopt, riga});
  // Each row takes its value built by a call: braced in place, GCC 12 at -O2 warns that an
  // optional may be read uninitialised while unwinding the half-built table.
  const auto slot_for = [&](std::optional<std::string> group, std::optional<std::string> lane, bool blocks) {
    return RigaDellAllegato{{std::move(group), riga + 1}, std::move(lane), blocks};
  };
  const struct {
    const char* name;
    RigaDellAllegato slot;
    bool aspetta;
  } cases[] = {
      {"stessa corsia, la blocca", slot_for(std::nullopt, corsia, true), true},
      {"stessa corsia, caricamento in corso", slot_for(std::nullopt, corsia, false), false},
      {"riga di gruppo", slot_for("g1", "g:g1", true), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    *stato_di(engine().invio).attachment_row_slot.lock() = c.slot;
    EXPECT_EQ(must_wait_behind_earlier_rows(engine(), riga), c.aspetta);
    EXPECT_EQ(current_row_send_peer(engine()).has_value(), c.slot.blocks_lane);
  }
  stato_di(engine().invio).attachment_row_slot.lock()->reset();
  EXPECT_FALSE(current_row_send_peer(engine()));
}

using Eliminazioni = InvioColServizio;

TEST_F(Eliminazioni, ADeferredDeletionOfAMessageThatNeverLeftIsSettledWithoutSending) {
  auto& p = pari("bea", 1);
  const protocol::MessageBody body{protocol::MessageBody::Text{"x", std::nullopt, std::nullopt, {}, std::nullopt}};
  std::vector<std::int64_t> righe;
  for (int i = 0; i < 3; ++i) {
    righe.push_back(*write_sending_row(engine(), {p.indirizzo(), body, "u" + std::to_string(i), std::nullopt, store::kInInvio}, false));
    ASSERT_TRUE(*store::row_requeue(*engine().store.lock(), 0, righe.back()));
  }
  auto st = engine().store.lock();
  ASSERT_TRUE(store::eliminazione_per_tutti_put(*st, {righe[0], "bea", "u0", false}));
  ASSERT_TRUE(store::eliminazione_per_tutti_put(*st, {righe[1], "bea", "u1", false}));
  ASSERT_TRUE(store::senza_frame_remove(*st, 0, righe[2]));
  ASSERT_TRUE(store::eliminazione_per_tutti_put(*st, {righe[2], "bea", "u2", false}));
  const auto due = pending_deletes_for_everyone(*st, [&](std::int64_t riga) { return riga == righe[1]; });
  ASSERT_EQ(due.size(), 1U);
  EXPECT_EQ(due.front().riga, righe[2]);
  EXPECT_TRUE(due.front().uscita);
  EXPECT_FALSE(*store::eliminazione_per_tutti_get(*st, righe[0]));
  EXPECT_EQ((*store::get_message(*st, righe[0]))->state, "non_inviato");
  EXPECT_FALSE((*store::eliminazione_per_tutti_get(*st, righe[1]))->uscita);
  EXPECT_TRUE((*store::eliminazione_per_tutti_get(*st, righe[2]))->uscita);
}

}  // namespace
}  // namespace qv::client::test
