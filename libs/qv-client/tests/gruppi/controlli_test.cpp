// Control messages applied here as a receiving device applies them, then delivered to every
// member device through the test service.
#include "gruppi/controlli.hpp"

#include <gtest/gtest.h>

#include "prova_operazioni.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/gruppi.hpp"
#include "gruppi/invio_di_gruppo.hpp"
#include "gruppi/mls/corpo.hpp"
#include "gruppi/stato_mls.hpp"
#include "qv/client/messaggi/messaggi_di_gruppo.hpp"
#include "qv/client/stato_della_sessione.hpp"
#include "qv/store/account/chiamate_e_richieste.hpp"
#include "qv/store/allegati/caricamenti.hpp"
#include "qv/store/gruppi/messaggi_di_gruppo.hpp"
#include "qv/store/gruppi/reazioni_di_gruppo.hpp"

namespace qv::client::test {
namespace {

namespace mls = gruppi::mls;
using Controllo = mls::ControlloGruppo;

// Each test starts from a group of two devices, this one and bruno's device 0, with the setup's
// events already drained, so an exact comparison of events sees only what the test itself caused.
// A control takes one path throughout: manda applies and sends it, the test service records the
// payload, and letto opens that payload as bruno's device would.
struct Controlli : OperazioniDiGruppo {
  Controlli() {
    // The group has to exist before bruno can enter it, and the drain comes after both, since
    // events left over from either would break the tests that compare the whole event list.
    group_id = gruppo_nuovo();
    entra_bruno(group_id, {0});
    drain_events(engine());
    mio = (*gruppi::participant_state_open(engine()))->participant().identity().label;
  }
  std::expected<DeliveryCounts, ClientError> manda(Controllo c) {
    return s.corri(gruppi::send_group_control(engine(), group_id, "la prova", std::move(c)));
  }
  // What bruno's device reads of the last payload.
  std::optional<Controllo> letto() {
    // Needs at least one payload already delivered, since back() on an empty list is undefined. A
    // payload bruno cannot open gives nullopt, which never equals a control in the comparisons.
    auto plain = legge(0, consegne->payloads.back());
    if (!plain) return std::nullopt;
    return mls::parse_group_body(*plain)->controllo;
  }
  // Sends a real text message so that there is one of our own to react to, vote on or delete. The
  // sending call hands back only the stored flag, so the uid is taken from the copy bruno
  // decrypts.
  std::string mio_uid() {
    bool stored = false;
    EXPECT_TRUE(s.corri(gruppi::send_group_message(
        engine(), {group_id, "da togliere", std::nullopt, std::nullopt, std::nullopt}, stored)));
    auto plain = legge(0, consegne->payloads.back());
    return mls::parse_group_body(*plain)->uid;
  }

  std::string group_id;
  // This device's label in the group, which its own controls carry.
  std::string mio;
};

TEST_F(Controlli, EachControlIsAppliedHereAndReachesTheMembers) {
  const auto uid = mio_uid();
  // Clears what sending the message in mio_uid left behind, so the first case starts with no
  // events pending.
  drain_events(engine());
  // Pairs each control with the one event it must raise here. All three events name mio as the
  // author. The vote's event carries no choice, so the byte 1 is checked only in the control bruno
  // reads.
  const std::vector<std::pair<Controllo, ClientEvent>> casi = {
      {Controllo{Controllo::Reazione{uid, "👍"}}, eventi::GroupReaction{group_id, uid, mio, "👍"}},
      {Controllo{Controllo::Voto{uid, Bytes{1}}}, eventi::GroupVote{group_id, uid, mio}},
      {Controllo{Controllo::Rinomina{"gita al mare"}}, eventi::GroupRenamed{group_id, "gita al mare", mio}},
  };
  for (const auto& [controllo, evento] : casi) {
    SCOPED_TRACE(controllo.value.index());
    const auto prima = ricevute(0);
    auto counts = manda(controllo);
    ASSERT_TRUE(counts) << error_text(counts.error());
    // The group holds this device and one of bruno's, so exactly one delivery is expected.
    EXPECT_EQ(counts->sent, 1u);
    EXPECT_EQ(ricevute(0), prima + 1);
    // Comparing the whole list also proves that applying a control raises one event and not two.
    EXPECT_EQ(drain_events(engine()), std::vector<ClientEvent>{evento});
    EXPECT_EQ(letto(), controllo);
  }
  // The event alone would not show that the reaction was kept, so the stored list is read too: one
  // pair, our label and the emoji.
  auto reazioni = store::group_reactions_list(*engine().store.lock(), group_id, uid);
  EXPECT_EQ(*reazioni, (std::vector<std::pair<std::string, std::string>>{{mio, "👍"}}));
}

TEST_F(Controlli, OnlyOurOwnMessageIsDeletedHereButTheDeletionLeavesEitherWay) {
  const auto uid = mio_uid();
  drain_events(engine());
  // No message here has this uid. The deletion still goes to bruno, hence one sent, but with
  // nothing of ours to delete no event is raised.
  auto altrui = s.corri(gruppi::delete_group_message(engine(), group_id, "non-mio"));
  ASSERT_TRUE(altrui);
  EXPECT_EQ(altrui->sent, 1u);
  EXPECT_TRUE(drain_events(engine()).empty());
  auto propria = s.corri(gruppi::delete_group_message(engine(), group_id, uid));
  ASSERT_TRUE(propria);
  auto visti = drain_events(engine());
  ASSERT_EQ(visti.size(), 1u);
  EXPECT_EQ(std::get<eventi::GroupMessageDeleted>(visti[0]).message_uid, uid);
}

TEST_F(Controlli, DeletingAQueuedMessageGivesUpTheUploadItWaitedFor) {
  protocol::AttachmentRef foto;
  foto.id = "in-attesa";
  foto.size = 100;
  foto.mime = "image/png";
  foto.filename = "gita.png";
  // The upload row has the same id as the attachment, and that id is what ties the waiting message
  // to its upload.
  ASSERT_TRUE(store::caricamento_put(*engine().store.lock(), {foto.id, std::string("gettone"), 100, false}));
  bool stored = false;
  // The line is down only while the message is sent, so it is stored and queued instead of
  // delivered. It comes back up before the deletion, which has to be sent.
  engine().linea.offline = true;
  ASSERT_TRUE(s.corri(gruppi::send_group_message(engine(), {group_id, "", foto, std::nullopt, std::nullopt}, stored)));
  engine().linea.offline = false;
  ASSERT_TRUE(stored);
  std::optional<std::int64_t> riga;
  for (auto& e : drain_events(engine())) {
    if (auto* q = std::get_if<eventi::GroupMessageQueued>(&e)) riga = q->message_id;
  }
  ASSERT_TRUE(riga);
  // Nothing reached bruno, so the uid cannot be read from a payload as in mio_uid. It comes from
  // the stored row, found by the id that the queued event carried.
  const auto uid = store::group_message_get<CodiceDelMessaggioDiGruppo>(*engine().store.lock(), group_id, *riga)
                       .value()
                       ->record.uid;
  ASSERT_TRUE(s.corri(gruppi::delete_group_message(engine(), group_id, uid)));
  EXPECT_TRUE(store::abandoned_upload_of(*engine().store.lock(), foto.id).value());
}

TEST_F(Controlli, ACallAnnouncementRemembersTheCallWeAreIn) {
  // The step is passed as a number: 0 comes out as "apre" in the event and as Apre in the control
  // bruno reads, while 2 is the leaving step used further down.
  auto apre = s.corri(announce_group_call(engine(), {group_id, "c1", 0, true, true, false}));
  ASSERT_TRUE(apre) << error_text(apre.error());
  auto visti = drain_events(engine());
  ASSERT_EQ(visti.size(), 1u);
  EXPECT_EQ(std::get<eventi::GroupCall>(visti[0]), (eventi::GroupCall{group_id, "c1", mio, "apre", true, true, false}));
  EXPECT_EQ(letto(), (Controllo{Controllo::Chiamata{"c1", mls::PassoChiamata::Apre, true, {"schermo-v1"}}}));
  EXPECT_EQ(store::chiamata_di_gruppo_entrata_get(*engine().store.lock())->value().call_id, "c1");

  // Leaving another call keeps the one we are in.
  ASSERT_TRUE(s.corri(announce_group_call(engine(), {group_id, "c2", 2, false, false, false})));
  EXPECT_EQ(store::chiamata_di_gruppo_entrata_get(*engine().store.lock())->value().call_id, "c1");
  // The same step as for c2, but now the call id matches the remembered one, so the entry is
  // cleared.
  ASSERT_TRUE(s.corri(announce_group_call(engine(), {group_id, "c1", 2, false, false, false})));
  EXPECT_FALSE(store::chiamata_di_gruppo_entrata_get(*engine().store.lock())->has_value());
}

}  // namespace
}  // namespace qv::client::test
