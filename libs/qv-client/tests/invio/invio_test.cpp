/*
 * Follows a message from the send call to the state its row ends in, against a service whose
 * answers the tests can impose. A send writes a row and announces it, seals a copy for each device
 * of the contact, and lets the service's answers move the row to "inviato", "consegnato",
 * "in_coda" or "non_inviato". Rows left in the queue are taken up by the worker, one lane per
 * conversation, and copies left in the outbox go out once a session connects. Other tests call the
 * engine's inner steps directly: waiting behind earlier rows, deferred deletions, opening messages
 * and the copies kept for unconfirmed devices. Most of this state sits behind locks in the engine,
 * so guards are kept in short scopes that end before the next call that needs them.
 */
#include "qv/client/invio/ingresso.hpp"

#include "prova_invio.hpp"
#include "qv/client/invio/lavoratore.hpp"
#include "qv/client/invio/per_dispositivo.hpp"
#include "qv/store/account/scarto.hpp"
#include "qv/store/messaggi/eliminazioni.hpp"
#include "qv/client/invio/righe.hpp"
#include "qv/protocol/fiducia/kt_risposte.hpp"
#include "qv/servizio/controlli.hpp"
#include "qv/store/account/trasparenza.hpp"
#include "qv/store/account/dispositivi.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/contatti/recisi.hpp"
#include "qv/store/messaggi/outbox.hpp"
#include "qv/store/messaggi/senza_frame.hpp"

namespace qv::client::test {
namespace {

using B = protocol::MessageBody;

// Takes the row from the latest MessageQueued event, so it has to be called before another send.
// Without such an event it gives 0.
std::int64_t riga_di(InvioColServizio& t) {
  const auto q = t.eventi_di<eventi::MessageQueued>();
  return q.empty() ? 0 : q.back().message_id;
}

using Rifiuti = InvioColServizio;

TEST_F(Rifiuti, EachRefusalHasItsErrorAndWritesNothing) {
  // One instant serves all the cases: a pause that ends at ora + 60'000 has a full minute left
  // when the text is sent.
  const auto ora = orologio->unix_ms();
  const struct {
    const char* name;
    std::function<void(store::Store&, protocol::Contact&)> prepara;
    std::string testo;
    Codice codice;
  } cases[] = {
      {"vuoto", [](auto&, auto&) {}, "  \n ", Codice::messaggio_vuoto},
      {"nome ambiguo",
       [](store::Store& s, protocol::Contact& c) {
         // A second contact with the same name and another aci makes the name ambiguous, and the
         // send has to fail rather than pick one of the two.
         auto altro = c;
         altro.address.aci = Uuid::random();
         ASSERT_TRUE(store::put_contact(s, altro, 2));
       },
       "ciao", Codice::backup},
      {"reciso",
       [&](store::Store& s, protocol::Contact& c) {
         // Severs by address directly in the store. The contact saved again by the loop must not
         // undo it.
         ASSERT_TRUE(store::recisione_applica_tx(s, c.address, ora, ora));
       },
       "ciao", Codice::contatto_reciso},
      {"bloccato", [](auto&, protocol::Contact& c) { c.blocked = true; }, "ciao", Codice::bloccato},
      {"pausa mia", [&](auto&, protocol::Contact& c) { c.pausa_fino_ms = ora + 60'000; }, "ciao", Codice::pausa_mia},
      {"pausa sua", [&](auto&, protocol::Contact& c) { c.sua_pausa_fino_ms = ora + 60'000; }, "ciao", Codice::pausa_sua},
      {"allarme",
       [](store::Store& s, auto&) {
         ASSERT_TRUE(store::kt_alarm_set_once(s, R"({"codice":"vista_divisa_due_radici","pezzi":["Bea"]})"));
       },
       "ciao", Codice::vista_divisa_due_radici},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& p = pari(std::string("bea") + std::to_string(pari_.size()), 1);
    {
      // The block ends before scrivi, so the guard is released and the send reads the contact as
      // it was just saved.
      auto st = engine().store.lock();
      auto contatto = **store::get_contact(*st, p.indirizzo());
      c.prepara(*st, contatto);
      ASSERT_TRUE(store::put_contact(*st, contatto, 1));
    }
    auto esito = scrivi(p, c.testo);
    ASSERT_FALSE(esito);
    EXPECT_EQ(esito.error().codice(), c.codice) << error_text(esito.error());
    // No case may queue a row, so the expected count stays at zero from one case to the next and
    // needs no reset.
    EXPECT_EQ(quanti<eventi::MessageQueued>(), 0U);
    EXPECT_EQ(*store::outbox_count(*engine().store.lock()), 0);
    raccogli_consegne(p);
    EXPECT_TRUE(p.ricevuti.empty());
    (void)store::meta_delete(*engine().store.lock(), "kt_alarm");
  }
}

TEST_F(Rifiuti, ARequestNotYetAcceptedRefusesAReceipt) {
  auto& p = pari("bea", 1);
  {
    auto st = engine().store.lock();
    auto contatto = **store::get_contact(*st, p.indirizzo());
    contatto.richiesta = true;
    ASSERT_TRUE(store::put_contact(*st, contatto, 1));
  }
  // A receipt is not text the user typed, yet it would tell the sender that the request was seen
  // to, so the same rule has to hold for it. The whole error is compared, the name it carries
  // included.
  auto esito = corri(send_to_peer(condiviso(), {SendTarget{SendTarget::ByName{"bea"}}, B{B::Receipt{{"x"}}}}));
  ASSERT_FALSE(esito);
  EXPECT_EQ(esito.error(), errore<Codice::richiesta_da_accettare>("bea"));
}

using Strada = InvioColServizio;

TEST_F(Strada, ThreeDevicesGetOneSealedCopyEachAndTheRowIsDelivered) {
  auto& p = pari("bea", 3);
  chiave_di_accesso(p);
  auto esito = scrivi(p, "ciao");
  ASSERT_TRUE(esito) << error_text(esito.error());
  const auto riga = riga_di(*this);
  // 0 is what riga_di gives when no row was announced, and the store lookups below need a real
  // row.
  ASSERT_NE(riga, 0);
  EXPECT_EQ(stato_della_riga(riga), "consegnato");
  const auto uid = (*store::get_message(*engine().store.lock(), riga))->message.uid;
  raccogli_consegne(p);
  // ricevuti counts copies by message uid: a single key with the value 3 means one message, sealed
  // once for each of the three devices.
  EXPECT_EQ(p.ricevuti, (std::map<std::string, std::size_t>{{uid, 3}}));
  EXPECT_EQ(p.sigillati, 3U);
  const auto accettati = eventi_di<eventi::MessageAccepted>();
  ASSERT_EQ(accettati.size(), 1U);
  // The acceptance event carries the id that scrivi returned, which lets a listener match the two.
  EXPECT_EQ(accettati.front().client_id, *esito);
  // The mark says that no copy of the row has left yet. It must be gone after delivery, or the
  // worker could take the row for unsent.
  EXPECT_FALSE(*store::senza_frame_has(*engine().store.lock(), 0, riga));
}

TEST_F(Strada, WithoutAnAccessKeyTheCopiesGoTheAuthenticatedWay) {
  auto& p = pari("bea", 3);
  // With no access key the copies travel over the session, so it has to be up before the send.
  // Without one they would wait in the outbox and the row would stay "in_coda".
  connetti();
  auto esito = scrivi(p, "ciao");
  ASSERT_TRUE(esito) << error_text(esito.error());
  const auto riga = riga_di(*this);
  EXPECT_EQ(stato_della_riga(riga), "inviato");
  // Every copy stays in the outbox until the service has answered it.
  ASSERT_TRUE(aspetta([&] { return *store::outbox_count(*engine().store.lock()) == 0; }));
  EXPECT_EQ(stato_della_riga(riga), "consegnato");
  const auto uid = (*store::get_message(*engine().store.lock(), riga))->message.uid;
  raccogli_consegne(p);
  EXPECT_EQ(p.ricevuti, (std::map<std::string, std::size_t>{{uid, 3}}));
  // Three copies arrived and none of them was sealed to the service, which shows that the other
  // way carried them all.
  EXPECT_EQ(p.sigillati, 0U);
}

TEST_F(Strada, AFreshKeyTheServiceRefusesIsForgottenAndTheDeviceServedTheAuthenticatedWay) {
  auto& p = pari("bea", 2);
  // Six days, 6 × 86'400'000 = 518'400'000 ms, counts as a fresh key. The refusal then drops the
  // key and the copies fall back to the session; the next test uses eight days and sees the
  // opposite.
  chiave_di_accesso(p, 6ULL * 86'400'000);
  connetti();
  // The last number is how many posts get this answer: two, enough for both devices.
  servizio.stato().controlli().imponi({"/v1/sealed", 403, "", "chiave rifiutata", 2});
  auto esito = scrivi(p, "ciao");
  ASSERT_TRUE(esito) << error_text(esito.error());
  const auto riga = riga_di(*this);
  // The answers come in while the test goes on, so it waits for the row and the outbox together.
  ASSERT_TRUE(aspetta([&] {
    return stato_della_riga(riga) == "consegnato" && *store::outbox_count(*engine().store.lock()) == 0;
  })) << stato_della_riga(riga);
  raccogli_consegne(p);
  EXPECT_EQ(p.sigillati, 0U);
  EXPECT_EQ(p.ricevuti.size(), 1U);
  EXPECT_EQ(p.ricevuti.begin()->second, 2U);
  // The refused key has to be gone from the store, or a later send would try it again.
  EXPECT_FALSE(*store::peer_access_key_get(*engine().store.lock(), p.indirizzo()));
}

TEST_F(Strada, AnOlderRefusedKeyIsKeptAndTheDeviceGetsNothing) {
  auto& p = pari("bea", 1);
  // Eight days, 691'200'000 ms, is past the age at which a refused key is forgotten. The key
  // stays, nothing goes out another way, and the caller gets the failure.
  chiave_di_accesso(p, 8ULL * 86'400'000);
  servizio.stato().controlli().imponi({"/v1/sealed", 403, "", "chiave rifiutata", 1});
  auto esito = scrivi(p, "ciao");
  ASSERT_FALSE(esito);
  EXPECT_EQ(stato_della_riga(riga_di(*this)), "non_inviato");
  EXPECT_TRUE(*store::peer_access_key_get(*engine().store.lock(), p.indirizzo()));
  raccogli_consegne(p);
  EXPECT_TRUE(p.ricevuti.empty());
}

TEST_F(Strada, ATransientFailureRequeuesTheSameRowAndUidForTheWorker) {
  auto& p = pari("bea", 2);
  chiave_di_accesso(p);
  // Refused by a busy service before any copy went out.
  servizio.stato().controlli().imponi({"/v1/sealed", 429, "", "troppe richieste", 2});
  auto esito = scrivi(p, "ciao");
  // A busy service is no failure for the caller: the row goes back to the queue and the send still
  // returns its uid.
  ASSERT_TRUE(esito) << error_text(esito.error());
  const auto riga = riga_di(*this);
  const auto uid = (*store::get_message(*engine().store.lock(), riga))->message.uid;
  // The interface follows the row it shows by the answer.
  EXPECT_EQ(*esito, uid);
  EXPECT_EQ(stato_della_riga(riga), "in_coda");
  // The mark is still set because no copy left, and it is what allows the worker to send the row
  // again.
  EXPECT_TRUE(*store::senza_frame_has(*engine().store.lock(), 0, riga));
  corri(send_worker(condiviso()));
  EXPECT_EQ(stato_della_riga(riga), "consegnato");
  raccogli_consegne(p);
  EXPECT_EQ(p.ricevuti, (std::map<std::string, std::size_t>{{uid, 2}}));
  // The last queued event still names the first row, so the worker's retry reused it and did not
  // announce a new one.
  EXPECT_EQ(eventi_di<eventi::MessageQueued>().back().message_id, riga);
}

// A base of its own because bases are built in the order they are listed: the folder exists before
// the client opens its store in it, and is removed after the client is gone. As a member of
// ConRiavvio it would be built too late for the path passed to the other base.
struct CartellaPrima {
  TemporaryFolder cartella;
};
struct ConRiavvio : CartellaPrima, InvioColServizio {
  ConRiavvio() : InvioColServizio(cartella.path / "profilo.qvdb") {}
};

TEST_F(ConRiavvio, AStopWithCopiesInTheOutboxNeitherLosesNorDoublesTheMessage) {
  auto& p = pari("bea", 3);
  auto esito = scrivi(p, "ciao");
  ASSERT_TRUE(esito) << error_text(esito.error());
  const auto riga = riga_di(*this);
  // Neither an access key nor a session is there, so the three sealed copies stay in the outbox
  // and the row stays queued.
  EXPECT_EQ(stato_della_riga(riga), "in_coda");
  EXPECT_EQ(*store::outbox_count(*engine().store.lock()), 3);
  chiudi_client();
  apri_client();
  connetti();
  // Runs while the old copies may still be draining. The row reads "in_coda", and sealing it anew
  // here would give each device the message twice.
  corri(send_worker(condiviso()));
  ASSERT_TRUE(aspetta([&] { return *store::outbox_count(*engine().store.lock()) == 0; }));
  // Its copies had left: the worker never sends the row a second time.
  EXPECT_FALSE(*store::senza_frame_has(*engine().store.lock(), 0, riga));
  corri(send_worker(condiviso()));
  raccogli_consegne(p);
  ASSERT_EQ(p.ricevuti.size(), 1U);
  // One copy for each device. Had either worker run sent the row again, the count would be above
  // 3.
  EXPECT_EQ(p.ricevuti.begin()->second, 3U);
}

TEST_F(ConRiavvio, CopiesAcceptedAfterARestartShowTheRowDeliveredWhileOtherEntriesWait) {
  auto& p = pari("bea", 2);
  auto esito = scrivi(p, "ciao");
  ASSERT_TRUE(esito) << error_text(esito.error());
  const auto riga = riga_di(*this);
  ASSERT_EQ(stato_della_riga(riga), "in_coda");
  chiudi_client();
  apri_client();
  // An entry of another conversation that a busy service keeps in the outbox.
  servizio.stato().controlli().imponi({"/v1/sealed", 503, "", "occupato", 1000});
  protocol::SealedSendRequest richiesta;
  richiesta.to = p.indirizzo();
  // Added before the session connects, so it is already in the outbox when the copies of the first
  // message go out. Those have no access key and pass over the session, out of reach of the
  // imposed 503.
  accoda(*engine().store.lock(),
         protocol::Uscita{protocol::Uscita::Sigillata{richiesta, "altro", std::nullopt, true, std::nullopt}});
  connetti();
  // Three entries wait at first; the two copies are answered and the blocked one remains. The row
  // has to show as delivered without waiting for an empty outbox.
  ASSERT_TRUE(aspetta([&] { return *store::outbox_count(*engine().store.lock()) == 1; }));
  EXPECT_EQ(stato_della_riga(riga), "consegnato");
}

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
    // Writes the row as if a send had begun, without sending anything. The requeue below then
    // hands it to the worker.
    righe[testo] = *write_sending_row(engine(), {chi->indirizzo(), body, fresh_uuid_text(), std::nullopt, store::kInInvio}, false);
    ASSERT_TRUE(*store::row_requeue(*engine().store.lock(), 0, righe[testo]));
  }
  servizio.stato().controlli().imponi({"/v1/sealed", 429, "", "troppe richieste", 1});
  // The session's own worker makes the first pass; the rows it leaves behind get a delayed run.
  connetti();
  // Its pass ends after the copies to our own devices; a run started before then only asks it to run again.
  ASSERT_TRUE(aspetta([&] {
    // All three are needed: b1 is through, the retry for the rows left behind is set, and the pass
    // itself has ended, so the checks below do not race with it.
    return stato_della_riga(righe["b1"]) == "consegnato" && engine().invio.retry_scheduled &&
           !engine().invio.worker_running;
  }));
  raccogli_consegne(a);
  raccogli_consegne(b);
  // The single 429 falls on a1. Sending a2 in the same pass would let it overtake a1, so both
  // stay, while carla's lane is not held up.
  EXPECT_TRUE(a.ricevuti.empty());
  EXPECT_EQ(b.ricevuti.size(), 1U);
  EXPECT_EQ(stato_della_riga(righe["a1"]), "in_coda");
  EXPECT_EQ(stato_della_riga(righe["a2"]), "in_coda");
  EXPECT_EQ(stato_della_riga(righe["b1"]), "consegnato");
  // A direct run does not wait for the delay. The imposed refusal is used up, so a1 and a2 both go
  // out now.
  corri(send_worker(condiviso()));
  raccogli_consegne(a);
  EXPECT_EQ(a.ricevuti.size(), 2U);
  EXPECT_EQ(stato_della_riga(righe["a2"]), "consegnato");
  // The first pass left rows behind: its delayed run comes after 2 s and finds nothing.
  EXPECT_TRUE(engine().invio.retry_scheduled);
  // Moves the test clock past the 2 s delay, so the scheduled run comes due without real waiting.
  // The flag falls once that run has been taken up.
  orologio->avanza(3s);
  EXPECT_TRUE(aspetta([&] { return !engine().invio.retry_scheduled; }));
}

TEST_F(Corsie, RowsQueuedWithoutASessionLeaveOnceItConnects) {
  auto& a = pari("bea", 2);
  const B body{B::Text{"mentre ero via", std::nullopt, std::nullopt, {}, std::nullopt}};
  const auto uid = fresh_uuid_text();
  const auto riga = *write_sending_row(engine(), {a.indirizzo(), body, uid, std::nullopt, store::kInInvio}, false);
  ASSERT_TRUE(*store::row_requeue(*engine().store.lock(), 0, riga));
  // The rows are queued while the client counts as offline. The test does not call send_worker, so
  // connecting has to start the worker by itself.
  engine().sessione.offline = true;
  connetti();
  ASSERT_TRUE(aspetta([&] {
    // There is no access key, so the copies pass through the outbox, and the delivery is complete
    // once it has drained.
    return stato_della_riga(riga) == "consegnato" && *store::outbox_count(*engine().store.lock()) == 0;
  })) << stato_della_riga(riga);
  raccogli_consegne(a);
  EXPECT_EQ(a.ricevuti, (std::map<std::string, std::size_t>{{uid, 2}}));
}

TEST_F(Corsie, ASlowConversationDoesNotHoldANewMessageOfAnother) {
  auto& a = pari("bea", 1);
  auto& b = pari("carla", 1);
  B testo{B::Text{"x", std::nullopt, std::nullopt, {}, std::nullopt}};
  const auto riga_a = *write_sending_row(engine(), {a.indirizzo(), testo, "u1", std::nullopt, store::kInInvio}, false);
  const auto riga_b = *write_sending_row(engine(), {b.indirizzo(), testo, "u2", std::nullopt, store::kInInvio}, false);
  *engine().invio.current_lane.lock() = *store::row_conversation_tag(*engine().store.lock(), {std::nullopt, riga_a});
  // The lane in progress is set by hand to the tag of bea's row, as if the worker were busy there.
  // A row of that conversation must wait its turn, and carla's may go ahead.
  EXPECT_TRUE(must_wait_behind_earlier_rows(engine(), riga_a));
  EXPECT_FALSE(must_wait_behind_earlier_rows(engine(), riga_b));
}

TEST_F(Corsie, AnAttachmentRowHoldsANewMessageOnlyWhenItBlocksThatConversation) {
  auto& a = pari("bea", 1);
  B testo{B::Text{"x", std::nullopt, std::nullopt, {}, std::nullopt}};
  const auto riga = *write_sending_row(engine(), {a.indirizzo(), testo, "u1", std::nullopt, store::kInInvio}, false);
  // The tag is read from the store rather than written out, so the slots below name exactly the
  // lane that the tested row belongs to.
  const auto corsia = *store::row_conversation_tag(*engine().store.lock(), {std::nullopt, riga});
  // Each row takes its value built by a call: braced in place, GCC 12 at -O2 warns that an
  // optional may be read uninitialised while unwinding the half-built table.
  const auto slot_for = [&](std::optional<std::string> group, std::optional<std::string> lane, bool blocks) {
    // The slot holds riga + 1, a different row from the one being tested, so the answer turns on
    // the lane and not on the row meeting itself.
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
    *engine().invio.attachment_row_slot.lock() = c.slot;
    // No current lane is set here, so the slot alone decides. To hold the row it must both block
    // and share its lane: an upload in progress fails the first condition, and the group lane
    // "g:g1" the second.
    EXPECT_EQ(must_wait_behind_earlier_rows(engine(), riga), c.aspetta);
    // This looks at the blocking flag alone: the group slot does have a lane to report, though it
    // does not hold this row.
    EXPECT_EQ(attachment_row_lane(engine()).has_value(), c.slot.blocks_lane);
  }
  engine().invio.attachment_row_slot.lock()->reset();
  EXPECT_FALSE(attachment_row_lane(engine()));
}

}  // namespace
}  // namespace qv::client::test

namespace qv::client::test {
namespace {

using Eliminazioni = InvioColServizio;

// Three deferred deletions meet the three possible situations: a row that never left, a row the
// caller says to pass over, and a row that had a copy go out.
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
  // Taking the mark away makes the third row look as if a copy had left, while the other two keep
  // theirs.
  ASSERT_TRUE(store::senza_frame_remove(*st, 0, righe[2]));
  ASSERT_TRUE(store::eliminazione_per_tutti_put(*st, {righe[2], "bea", "u2", false}));
  // The predicate picks out rows to leave alone for now. It answers true for the second row, whose
  // deletion therefore stays stored and unchanged.
  const auto due = pending_deletes_for_everyone(*st, [&](std::int64_t riga) { return riga == righe[1]; });
  ASSERT_EQ(due.size(), 1U);
  // Just the third row needs a deletion sent to the contact, since a device may hold its message.
  // Its entry is marked uscita both in the result and in the store.
  EXPECT_EQ(due.front().riga, righe[2]);
  EXPECT_TRUE(due.front().uscita);
  // Nobody received the first message, so there is nothing to recall: its deletion is dropped and
  // its row ends as not sent.
  EXPECT_FALSE(*store::eliminazione_per_tutti_get(*st, righe[0]));
  EXPECT_EQ((*store::get_message(*st, righe[0]))->state, "non_inviato");
  EXPECT_FALSE((*store::eliminazione_per_tutti_get(*st, righe[1]))->uscita);
  EXPECT_TRUE((*store::eliminazione_per_tutti_get(*st, righe[2]))->uscita);
}

}  // namespace
}  // namespace qv::client::test

namespace qv::client::test {
namespace {

using Iniziali = InvioColServizio;

TEST_F(Iniziali, AnOpeningSessionCarriesItsInitialMessageAndTheMarkIsStoredBigEndian) {
  auto& p = pari("bea", 2);
  std::vector<Uuid> devices{p.dispositivi[0].party.device, p.dispositivi[1].party.device};
  std::map<Uuid, protocol::InitialMessage> initial;
  // Each byte is different, so the order in which the number was stored can be read off the raw
  // value.
  const std::uint64_t now = 0x0102030405060708ULL;
  ASSERT_TRUE(prepare_initial_messages(engine(), p.indirizzo(), devices, initial, now));
  // One opening message for each of the two devices, put into the map that the caller passed in.
  EXPECT_EQ(initial.size(), 2U);
  auto st = engine().store.lock();
  for (const auto& d : devices) {
    EXPECT_EQ(*store::handshake_mandato_at(*st, p.indirizzo(), d.text()), now);
    const auto raw = *store::meta_get(*st, store::handshake_mandato_key(*st, p.indirizzo(), d.text()));
    ASSERT_TRUE(raw);
    // The highest byte comes first. Stored the other way round, the same number would read 8, 7, 6
    // down to 1.
    EXPECT_EQ(Bytes(raw->begin(), raw->end()), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    auto session = *load_live_session(*st, p.indirizzo(), d);
    // The live session carries the same time as the store's own mark, so the two agree on when the
    // opening went out.
    EXPECT_EQ(session->iniziale_mandato_ms, now);
  }
}

}  // namespace
}  // namespace qv::client::test

namespace qv::client::test {
namespace {

using CopieTenute = InvioColServizio;

TEST_F(CopieTenute, AnUnconfirmedDeviceKeepsItsLast64CopiesUntilItAnswers) {
  const Uuid device = Uuid::random();
  const protocol::MessageBody body{protocol::MessageBody::Typing{true}};
  // Copies u0 to u64 are 65, one over the limit, so the oldest, u0, is dropped and the list runs
  // from u1 to u64.
  for (int i = 0; i < 65; ++i) keep_unconfirmed_copy(engine(), device, true, "u" + std::to_string(i), body);
  {
    // The scope releases the list before the next keep_unconfirmed_copy, which has to change it.
    auto copies = engine().invio.kept_copies.lock();
    ASSERT_EQ((*copies)[device].size(), 64U);
    EXPECT_EQ((*copies)[device].front().first, "u1");
    EXPECT_EQ((*copies)[device].back().first, "u64");
  }
  // With false the device counts as confirmed: its whole list goes, and u65 is not kept either.
  keep_unconfirmed_copy(engine(), device, false, "u65", body);
  EXPECT_FALSE(engine().invio.kept_copies.lock()->contains(device));
}

TEST_F(CopieTenute, SealingForADeviceWithoutASessionChangesNothing) {
  auto& p = pari("bea", 1);
  const protocol::MessageBody body{protocol::MessageBody::Typing{true}};
  // A device with no session is not an error: the call succeeds and holds no sealed copy, so both
  // levels of the result are checked.
  auto none = seal_for_one_device(engine(), p.indirizzo(), Uuid::random(), body, "u", std::nullopt);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  auto sealed = seal_for_one_device(engine(), p.indirizzo(), p.dispositivi[0].party.device, body, "u", std::nullopt);
  ASSERT_TRUE(sealed && *sealed);
  // The session still opens: the copy is kept for the device.
  EXPECT_EQ(engine().invio.kept_copies.lock()->at(p.dispositivi[0].party.device).size(), 1U);
}

// The kinds the user chose to show travel in the profile of every sealed copy.
TEST_F(CopieTenute, TheProfileCarriesTheDeviceKindsShownToContacts) {
  auto& p = pari("bea", 1);
  {
    auto store = engine().store.lock();
    // Both entries are stored before the send, because the profile is put into the copy when it is
    // sealed.
    ASSERT_TRUE(store::meta_put(*store, "mostra_tipi_ai_contatti_v1", Bytes{1}));
    ASSERT_TRUE(store::questo_dispositivo_put(*store, {"mac", "m"}));
  }
  connetti();
  ASSERT_TRUE(scrivi(p, "ciao"));
  ASSERT_TRUE(aspetta([&] {
    // Gathering is repeated inside the wait, since the copy travels over the session and may
    // arrive after scrivi has returned.
    raccogli_consegne(p);
    return !p.aperti.empty();
  }));
  ASSERT_TRUE(p.aperti.front().profilo);
  EXPECT_EQ(p.aperti.front().profilo->tipi_dispositivi, std::vector<std::string>{"mac"});
}

}  // namespace
}  // namespace qv::client::test
