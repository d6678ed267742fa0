#include "invio/ingresso.hpp"

#include <algorithm>
#include <map>
#include <string>

#include "../prova_client.hpp"
#include "commit_osservati.hpp"
#include "prova_fratelli.hpp"
#include "invio/lavoratore.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/servizio/richieste_api.hpp"
#include "qv/protocol/servizio/uscita.hpp"
#include "qv/servizio/controlli.hpp"
#include "qv/store/account/access_keys.hpp"
#include "qv/store/messaggi/outbox.hpp"
#include "qv/store/messaggi/righe.hpp"
#include "qv/store/messaggi/senza_frame.hpp"

namespace qv::client::test {
namespace {

using B = protocol::MessageBody;

std::int64_t riga_di(InvioColServizio& t) {
  const auto q = t.eventi_di<eventi::MessageQueued>();
  return q.empty() ? 0 : q.back().message_id;
}

using Strada = InvioColServizio;

TEST_F(Strada, ThreeDevicesGetOneSealedCopyEachAndTheRowIsDelivered) {
  auto& p = pari("bea", 3);
  chiave_di_accesso(p);
  auto esito = scrivi(p, "ciao");
  ASSERT_TRUE(esito) << error_text(esito.error());
  const auto riga = riga_di(*this);
  ASSERT_NE(riga, 0);
  EXPECT_EQ(stato_della_riga(riga), "consegnato");
  const auto uid = (*store::get_message(*engine().store.lock(), riga))->message.uid;
  raccogli_consegne(p);
  EXPECT_EQ(p.ricevuti, (std::map<std::string, std::size_t>{{uid, 3}}));
  EXPECT_EQ(p.sigillati, 3U);
  const auto accettati = eventi_di<eventi::MessageAccepted>();
  ASSERT_EQ(accettati.size(), 1U);
  EXPECT_EQ(accettati.front().client_id, *esito);
  EXPECT_FALSE(*store::senza_frame_has(*engine().store.lock(), 0, riga));
}

// A stop while a sealed post is on its way must leave the copy behind: its envelope has moved
// the session on and the row counts it as gone out, so it waits in the outbox until taken.
TEST_F(Strada, EachSealedCopyWaitsInTheOutboxWhileItsPostIsOnItsWay) {
  auto& p = pari("bea", 2);
  chiave_di_accesso(p);
  // For each post: the device it is for, and the devices whose copies of a message wait.
  struct Post {
    Uuid device;
    std::multimap<std::string, Uuid> waiting;
  };
  std::vector<Post> posts;
  servizio.stato().controlli().spia([&](const servizio::Richiesta& r, bool gestita) {
    if (gestita || r.percorso != "/v1/sealed") return;
    const auto request = protocol::json::from_json<protocol::SealedSendRequest>(r.corpo);
    ASSERT_TRUE(request);
    Post post{request->to_device, {}};
    const auto voci = store::outbox_list(*engine().store.lock());
    ASSERT_TRUE(voci);
    for (const auto& voce : *voci) {
      const auto letta = protocol::parse_uscita(voce.payload);
      const auto* sigillata = letta ? std::get_if<protocol::Uscita::Sigillata>(&letta->value) : nullptr;
      if (sigillata && sigillata->uid) post.waiting.emplace(*sigillata->uid, sigillata->richiesta.to_device);
    }
    posts.push_back(std::move(post));
  });
  auto esito = scrivi(p, "ciao");
  servizio.stato().controlli().spia({});
  ASSERT_TRUE(esito) << error_text(esito.error());
  const auto riga = riga_di(*this);
  const auto uid = (*store::get_message(*engine().store.lock(), riga))->message.uid;
  ASSERT_EQ(posts.size(), 2U);
  for (const auto& post : posts) {
    const auto [first, last] = post.waiting.equal_range(uid);
    EXPECT_EQ(std::count_if(first, last, [&](const auto& w) { return w.second == post.device; }), 1)
        << "copies waiting: " << post.waiting.size();
  }
  // Taken, each entry left the outbox again.
  EXPECT_EQ(*store::outbox_count(*engine().store.lock()), 0);
  EXPECT_EQ(stato_della_riga(riga), "consegnato");
}

TEST_F(Strada, AViewOnceAttachmentLeavesNoKeyInTheStoredRowOnceSent) {
  auto& p = pari("bea", 1);
  chiave_di_accesso(p);
  protocol::AttachmentRef ref;
  ref.id = std::string(32, 'a');
  ref.key = std::string(64, 'b');
  ref.size = 10;
  ref.mime = "image/jpeg";
  ref.filename = "foto.jpg";
  ref.visioni = 1;
  SendRequest richiesta{SendTarget{SendTarget::ByName{p.nome}}, B{B::Attachment{"", ref, std::nullopt}}, ref};
  auto esito = corri(send_to_peer(condiviso(), std::move(richiesta)));
  ASSERT_TRUE(esito) << error_text(esito.error());
  const auto row = *store::get_message(*engine().store.lock(), riga_di(*this));
  ASSERT_TRUE(row);
  EXPECT_TRUE(row->message.a_vista);
  EXPECT_FALSE(row->message.a_vista_rif) << "the attachment and its key stayed";
  EXPECT_FALSE(row->message.attachment);
}

TEST_F(Strada, WithoutAnAccessKeyTheCopiesGoTheAuthenticatedWay) {
  auto& p = pari("bea", 3);
  connetti();
  // Held by the service long enough for the row to be read before any answer.
  servizio.stato().controlli().ritarda_ws(std::chrono::seconds(1), 1);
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
  EXPECT_EQ(p.sigillati, 0U);
}

TEST_F(Strada, AFreshKeyTheServiceRefusesIsForgottenAndTheDeviceServedTheAuthenticatedWay) {
  auto& p = pari("bea", 2);
  chiave_di_accesso(p, 6ULL * 86'400'000);
  connetti();
  servizio.stato().controlli().imponi({"/v1/sealed", 403, "", "chiave rifiutata", 2});
  auto esito = scrivi(p, "ciao");
  ASSERT_TRUE(esito) << error_text(esito.error());
  const auto riga = riga_di(*this);
  ASSERT_TRUE(aspetta([&] {
    return stato_della_riga(riga) == "consegnato" && *store::outbox_count(*engine().store.lock()) == 0;
  })) << stato_della_riga(riga);
  raccogli_consegne(p);
  EXPECT_EQ(p.sigillati, 0U);
  EXPECT_EQ(p.ricevuti.size(), 1U);
  EXPECT_EQ(p.ricevuti.begin()->second, 2U);
  EXPECT_FALSE(*store::peer_access_key_get(*engine().store.lock(), p.indirizzo()));
}

TEST_F(Strada, AnOlderRefusedKeyIsKeptAndTheDeviceGetsNothing) {
  auto& p = pari("bea", 1);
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
  ASSERT_TRUE(esito) << error_text(esito.error());
  const auto riga = riga_di(*this);
  const auto uid = (*store::get_message(*engine().store.lock(), riga))->message.uid;
  // The interface follows the row it shows by the answer.
  EXPECT_EQ(*esito, uid);
  EXPECT_EQ(stato_della_riga(riga), "in_coda");
  EXPECT_TRUE(*store::senza_frame_has(*engine().store.lock(), 0, riga));
  corri(send_worker(condiviso()));
  EXPECT_EQ(stato_della_riga(riga), "consegnato");
  raccogli_consegne(p);
  EXPECT_EQ(p.ricevuti, (std::map<std::string, std::size_t>{{uid, 2}}));
  EXPECT_EQ(eventi_di<eventi::MessageQueued>().back().message_id, riga);
}

struct CartellaPrima {
  TemporaryFolder cartella;
};
struct ConRiavvio : CartellaPrima, ConIFratelli {
  ConRiavvio() : ConIFratelli(cartella.path / "profilo.qvdb") {}
};

TEST_F(ConRiavvio, AStopWithCopiesInTheOutboxNeitherLosesNorDoublesTheMessage) {
  auto& p = pari("bea", 3);
  auto esito = scrivi(p, "ciao");
  ASSERT_TRUE(esito) << error_text(esito.error());
  const auto riga = riga_di(*this);
  EXPECT_EQ(stato_della_riga(riga), "in_coda");
  EXPECT_EQ(*store::outbox_count(*engine().store.lock()), 3);
  chiudi_client();
  apri_client();
  connetti();
  corri(send_worker(condiviso()));
  ASSERT_TRUE(aspetta([&] { return *store::outbox_count(*engine().store.lock()) == 0; }));
  // Its copies had left: the worker never sends the row a second time.
  EXPECT_FALSE(*store::senza_frame_has(*engine().store.lock(), 0, riga));
  corri(send_worker(condiviso()));
  raccogli_consegne(p);
  ASSERT_EQ(p.ricevuti.size(), 1U);
  EXPECT_EQ(p.ricevuti.begin()->second, 3U);
}

// Stopped between the counterpart's devices: the first device's copy waits in the outbox, the
// second was never sealed. After the restart the row goes again from the start, and each device
// keeps the message once.
TEST_F(ConRiavvio, AStopBetweenTheDevicesSendsTheRowAgainToEveryDevice) {
  auto& p = pari("bea", 2);
  auto esito = scrivi(p, "ciao");
  ASSERT_TRUE(esito) << error_text(esito.error());
  const auto riga = riga_di(*this);
  {
    // What the stop leaves: the row still being sent, no copy out yet by its mark, and the
    // second device's copy missing.
    auto store = engine().store.lock();
    const auto voci = store::outbox_list(*store);
    ASSERT_TRUE(voci);
    ASSERT_EQ(voci->size(), 2U);
    ASSERT_TRUE(store::outbox_delete(*store, voci->back().id));
    ASSERT_TRUE(store::set_message_state_unless(*store, riga, store::kInInvio));
    ASSERT_TRUE(store::senza_frame_add(*store, 0, riga));
  }
  chiudi_client();
  apri_client();
  EXPECT_TRUE(*store::senza_frame_has(*engine().store.lock(), 0, riga));
  connetti();
  corri(send_worker(condiviso()));
  // Sent again, the row is delivered once every copy is answered.
  ASSERT_TRUE(aspetta([&] {
    return stato_della_riga(riga) == "consegnato" && *store::outbox_count(*engine().store.lock()) == 0;
  })) << stato_della_riga(riga);
  EXPECT_FALSE(*store::senza_frame_has(*engine().store.lock(), 0, riga));
  raccogli_consegne(p);
  // The first device has the copy that waited and the new one, which a device keeps once.
  const auto uid = (*store::get_message(*engine().store.lock(), riga))->message.uid;
  EXPECT_EQ(p.ricevuti, (std::map<std::string, std::size_t>{{uid, 3}}));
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
  accoda(*engine().store.lock(),
         protocol::Uscita{protocol::Uscita::Sigillata{richiesta, "altro", std::nullopt, true, std::nullopt}});
  connetti();
  ASSERT_TRUE(aspetta([&] { return *store::outbox_count(*engine().store.lock()) == 1; }));
  EXPECT_EQ(stato_della_riga(riga), "consegnato");
}

// A power cut that loses the settle leaves the row being sent, its mark and its taken copy back
// in the outbox. After the restart the copy goes again under its idempotency key: the service
// answers it as before, the peer has the message once, and the row waits no more.
TEST_F(ConRiavvio, ACopyTakenBeforeALostSettleGoesAgainUnderItsKeyAndArrivesOnce) {
  auto& p = pari("bea", 1);
  chiave_di_accesso(p);
  std::string voce;
  servizio.stato().controlli().spia([&](const servizio::Richiesta& r, bool gestita) {
    if (gestita || r.percorso != "/v1/sealed") return;
    const auto voci = store::outbox_list(*engine().store.lock());
    ASSERT_TRUE(voci);
    ASSERT_EQ(voci->size(), 1U);
    voce = voci->front().payload;
  });
  auto esito = scrivi(p, "ciao");
  servizio.stato().controlli().spia({});
  ASSERT_TRUE(esito) << error_text(esito.error());
  const auto riga = riga_di(*this);
  ASSERT_EQ(stato_della_riga(riga), "consegnato");
  ASSERT_FALSE(voce.empty());
  {
    auto store = engine().store.lock();
    ASSERT_TRUE(store::outbox_insert(*store, as_bytes(voce), static_cast<std::int64_t>(orologio->unix_ms())));
    ASSERT_TRUE(store::set_message_state_unless(*store, riga, store::kInInvio));
    ASSERT_TRUE(store::senza_frame_add(*store, 0, riga));
  }
  chiudi_client();
  apri_client();
  connetti();
  corri(send_worker(condiviso()));
  ASSERT_TRUE(aspetta([&] {
    const auto stato = stato_della_riga(riga);
    return *store::outbox_count(*engine().store.lock()) == 0 && stato != "in_coda" && stato != "in_invio";
  })) << stato_della_riga(riga);
  EXPECT_FALSE(*store::senza_frame_has(*engine().store.lock(), 0, riga));
  raccogli_consegne(p);
  const auto uid = (*store::get_message(*engine().store.lock(), riga))->message.uid;
  EXPECT_EQ(p.ricevuti, (std::map<std::string, std::size_t>{{uid, 1}}));
  EXPECT_EQ(p.sigillati, 1U);
}

// A sealed copy the service took leaves the outbox in the commit that settles its row, and a copy
// to our other device is sealed in the commit of the message's own seal, before it goes out.
// With or without another device of ours, a send waits for the disk once, for its seals, which
// take its row along before anything leaves; a send that fails ends its row in a commit that
// waits too. The row alone and the settle do not wait: lost to a power cut, the row had not left,
// and the settle is lost together with the taken copy's going.
const std::vector<std::string> kConsegnato{"senza disco: +messages", "disco: +outbox", "senza disco: -outbox ~messages"};
const std::vector<std::string> kRifiutato{"senza disco: +messages", "disco: +outbox", "senza disco: -outbox",
                                          "disco: ~messages"};

// The commits of one text to the contact, and the state its row ends in.
std::pair<std::vector<std::string>, std::string> commit_di_un_invio(ConRiavvio& t, const PariDiProva& p) {
  std::optional<CommitOsservati> commit;
  commit.emplace(t.engine().store.lock()->connection());
  (void)t.scrivi(p, "ciao");
  const auto riga = riga_di(t);
  const auto stato = t.stato_della_riga(riga);
  auto store = t.engine().store.lock();
  auto out = commit->di_riga(riga);
  commit.reset();
  return {std::move(out), stato};
}

TEST_F(ConRiavvio, ASendWaitsForTheDiskOnceBeforeItsCopiesLeaveAndOnceMoreOnlyToEndARefusal) {
  struct Caso {
    const char* nome;
    bool rifiutato;
    const std::vector<std::string>& commit;
    const char* stato;
  };
  const Caso casi[] = {
      {"bea", false, kConsegnato, "consegnato"},
      {"carla", true, kRifiutato, "non_inviato"},
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.nome);
    auto& p = pari(caso.nome, 1);
    if (caso.rifiutato) {
      // Older than a week: refused, it is only marked so, and the send fails.
      chiave_di_accesso(p, 8ULL * 86'400'000);
      servizio.stato().controlli().imponi({"/v1/sealed", 403, "", "chiave rifiutata", 1});
    } else {
      chiave_di_accesso(p);
    }
    const auto [commit, stato] = commit_di_un_invio(*this, p);
    EXPECT_EQ(commit, caso.commit);
    EXPECT_EQ(stato, caso.stato);
  }
}

TEST_F(ConRiavvio, ACopyToOurOtherDeviceWaitsForTheDiskWithTheMessagesSeal) {
  auto& bea = pari("bea", 1);
  chiave_di_accesso(bea);
  auto& telefono = fratello();
  EXPECT_EQ(commit_di_un_invio(*this, bea).first, kConsegnato);
  const auto copie = apri_in_uscita(telefono);
  ASSERT_EQ(copie.size(), 1U);
  EXPECT_EQ(std::get<B::Text>(std::get<B::Sync>(copie[0].body.value).inner->value).text, "ciao");
}

// A send that carries no opening, to the contact's devices or to ours, opens no transaction for
// the openings: every commit of the send writes something.
TEST_F(ConRiavvio, ASendWithNoOpeningDueCommitsNothingEmpty) {
  auto& bea = pari("bea", 2);
  chiave_di_accesso(bea);
  fratello();
  // The first sends still carry the openings: past them, a send carries none.
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(scrivi(bea, "prima"));
  std::optional<CommitOsservati> commit;
  commit.emplace(engine().store.lock()->connection());
  auto esito = scrivi(bea, "ciao");
  ASSERT_TRUE(esito) << error_text(esito.error());
  auto store = engine().store.lock();
  EXPECT_FALSE(commit->fatti.empty());
  EXPECT_EQ(commit->vuoti(), 0U);
  commit.reset();
}

}  // namespace
}  // namespace qv::client::test
