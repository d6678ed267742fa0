// The websocket: challenge, signed authentication, backlog, live deliveries, acks and sends.
#include "servizio_di_prova.hpp"

#include "qv/protocol/uno_a_uno/sealed.hpp"

namespace qv::servizio {
namespace {

// Adds the count of taken messages to the fixture, so a test can tell a send the service took from
// one it merely answered.
class Presa : public ServizioTest {
 protected:
  // The message frames senders handed in for that device, as the test control tells.
  std::string presi(const std::string& utente, const Uuid& dispositivo) {
    // The answer's body is the bare number as text, which is why callers compare it with "1".
    const Risposta r =
        cliente.chiedi("POST", "/prova/messaggi-presi?utente=" + utente + "&dispositivo=" + dispositivo.text());
    EXPECT_EQ(r.stato, 200u) << r.corpo;
    return r.corpo;
  }
};

TEST_F(Presa, ASendIsAcceptedDeliveredLiveAndKeptUntilAcked) {
  // Alice's first device is connected before the send, so the message reaches it live and not
  // through a backlog.
  PresaDiProva presa_alice(servizio.ca_pem(), servizio.porta());
  EXPECT_TRUE(entra(presa_alice, alice, 0).empty());
  {
    // Bruno's socket lives only in this block; the backlogs read further down do not need the
    // sender connected.
    PresaDiProva presa_bruno(servizio.ca_pem(), servizio.porta());
    entra(presa_bruno, bruno, 0);
    presa_bruno.scrivi(protocol::client_frame_to_json(invio("c1", alice, 0, 1)));
    const auto accettato = atteso<ServerFrame::Accepted>(presa_bruno);
    EXPECT_EQ(accettato.client_id, "c1");
    const auto consegnato = atteso<ServerFrame::Deliver>(presa_alice);
    EXPECT_EQ(consegnato.message_id, accettato.message_id);
    EXPECT_EQ(consegnato.from, bruno.indirizzo);
    EXPECT_EQ(consegnato.from_device, bruno.dispositivi[0].id);
    EXPECT_EQ(consegnato.envelope, busta(1));

    // The same send again keeps its message id and is not delivered twice.
    presa_bruno.scrivi(protocol::client_frame_to_json(invio("c1", alice, 0, 1)));
    EXPECT_EQ(atteso<ServerFrame::Accepted>(presa_bruno).message_id, accettato.message_id);
    // This one goes to alice's second device, which has no socket yet, so it must wait in that
    // device's backlog.
    presa_bruno.scrivi(protocol::client_frame_to_json(invio("c2", alice, 1, 2)));
    atteso<ServerFrame::Accepted>(presa_bruno);
    // The device id is random and belongs to nobody, so the send is refused, and the refusal
    // carries the client id to tell which send it answers.
    presa_bruno.scrivi(protocol::client_frame_to_json({ClientFrame::Send{
        "c3", bruno.indirizzo, Uuid::random(), std::nullopt, busta(3), false, true, std::nullopt}}));
    EXPECT_EQ(atteso<ServerFrame::Rifiutato>(presa_bruno).client_id, "c3");
    presa_alice.scrivi(protocol::client_frame_to_json({ClientFrame::Ack{accettato.message_id}}));
    presa_alice.scrivi(protocol::client_frame_to_json({ClientFrame::Ping{}}));
    // Does two jobs. The ping was written after the ack, so its pong shows the ack was handled;
    // and being the next frame on this socket, it shows that the repeated c1 brought no second
    // delivery.
    atteso<ServerFrame::Pong>(presa_alice);
  }
  // Taken once for each device it went to: the repeated send and the refused one count nothing.
  for (std::size_t d = 0; d < 2; ++d) {
    // c1 went to the first device and c2 to the second, so each counts one.
    EXPECT_EQ(presi("alice", alice.dispositivi[d].id), "1") << d;
  }
  PresaDiProva di_nuovo(servizio.ca_pem(), servizio.porta());
  EXPECT_TRUE(entra(di_nuovo, alice, 0).empty()) << "the acked delivery is gone";
  PresaDiProva secondo(servizio.ca_pem(), servizio.porta());
  const auto arretrati = entra(secondo, alice, 1);
  ASSERT_EQ(arretrati.size(), 1u) << "the unacked one waits for the second device";
  // The mark 2 identifies c2, the send addressed to this device.
  EXPECT_EQ(std::get<ServerFrame::Deliver>(arretrati[0].value).envelope, busta(2));
}

// Held, a burst reaches the device only when let go, all at once and in order; a device that
// signs in again meanwhile takes it with its backlog, and not a second time when it is let go.
TEST_F(Presa, HeldDeliveriesReachADeviceWhenLetGoAndOnlyOnce) {
  struct Caso {
    const char* nome;
    bool rientra;
  };
  // One sender socket serves both cases, so its client ids must not repeat between them.
  PresaDiProva presa_bruno(servizio.ca_pem(), servizio.porta());
  entra(presa_bruno, bruno, 0);
  for (const Caso caso : {Caso{"signed in throughout", false}, Caso{"signed in again while held", true}}) {
    SCOPED_TRACE(caso.nome);
    // Held by pointer so that the second case can replace the socket halfway through.
    auto presa_alice = std::make_unique<PresaDiProva>(servizio.ca_pem(), servizio.porta());
    ASSERT_TRUE(entra(*presa_alice, alice, 0).empty());
    ASSERT_EQ(cliente.chiedi("POST", "/prova/trattieni-consegne?attivo=1").stato, 200u);
    std::vector<std::string> ids;
    for (std::uint8_t i = 1; i <= 3; ++i) {
      // Gives s1 to s3 in the first case and r1 to r3 in the second. A repeated id from the same
      // sender would be answered as the old send and deliver nothing new.
      const std::string id_del_cliente = fmt::format("{}{}", caso.rientra ? "r" : "s", i);
      presa_bruno.scrivi(protocol::client_frame_to_json(invio(id_del_cliente, alice, 0, i)));
      // Waiting for each acceptance makes sure the service has taken the message before the next
      // step, and ids records the order the deliveries must keep.
      ids.push_back(atteso<ServerFrame::Accepted>(presa_bruno).message_id);
    }
    if (caso.rientra) {
      // The new socket is built before the old one is destroyed, but signs in only afterwards, in
      // the loop below.
      presa_alice = std::make_unique<PresaDiProva>(servizio.ca_pem(), servizio.porta());
      std::vector<std::string> arretrati;
      for (const auto& f : entra(*presa_alice, alice, 0)) {
        arretrati.push_back(std::get<ServerFrame::Deliver>(f.value).message_id);
      }
      // The hold does not cover the backlog: all three messages come at sign-in, in the order they
      // were accepted.
      EXPECT_EQ(arretrati, ids);
    } else {
      // Answered after the sends were taken: had they gone out, they would come before it.
      presa_alice->scrivi(protocol::client_frame_to_json({ClientFrame::Ping{}}));
      atteso<ServerFrame::Pong>(*presa_alice);
    }
    ASSERT_EQ(cliente.chiedi("POST", "/prova/trattieni-consegne?attivo=0").stato, 200u);
    if (!caso.rientra) {
      // Sent live on release, in the order of acceptance; atteso would fail on any other frame in
      // between.
      for (const auto& id : ids) EXPECT_EQ(atteso<ServerFrame::Deliver>(*presa_alice).message_id, id);
    }
    presa_alice->scrivi(protocol::client_frame_to_json({ClientFrame::Ping{}}));
    // The pong must be the very next frame. After a new sign-in that proves the release did not
    // send the backlog again; in the other case, that nothing follows the three deliveries.
    atteso<ServerFrame::Pong>(*presa_alice);
    // Acked before the next case signs in: the pong comes once the acks are handled.
    for (const auto& id : ids) presa_alice->scrivi(protocol::client_frame_to_json({ClientFrame::Ack{id}}));
    presa_alice->scrivi(protocol::client_frame_to_json({ClientFrame::Ping{}}));
    atteso<ServerFrame::Pong>(*presa_alice);
  }
}

TEST_F(Presa, ASealedSendNeedsThePublishedAccessKey) {
  const Key32 chiave = crypto::sha256(as_bytes("chiave di accesso di bruno"));
  EXPECT_EQ(cliente.chiedi("POST", "/v1/access", accesso(bruno, chiave, 1)).stato, 200u);
  // The same epoch a second time is a conflict, and the answer names the counter in force so that
  // a client can move past it.
  const Risposta ripetuta = cliente.chiedi("POST", "/v1/access", accesso(bruno, chiave, 1));
  EXPECT_EQ(ripetuta.stato, 409u);
  EXPECT_NE(ripetuta.corpo.find("contatore in vigore: 1"), std::string::npos) << ripetuta.corpo;

  PresaDiProva presa(servizio.ca_pem(), servizio.porta());
  entra(presa, bruno, 0);
  // This local invio hides the helper of the same name. It posts over HTTP with an access key and
  // no device signature, which is what a sealed send consists of here.
  const auto invio = [&](const Key32& k) {
    protocol::SealedSendRequest r{bruno.indirizzo, bruno.dispositivi[0].id, to_hex(k), {Key32{1}, {9, 9, 9}}, false,
                                  true};
    return cliente.chiedi("POST", "/v1/sealed", json::to_json(r));
  };
  const Risposta sbagliata = invio(Key32{});
  EXPECT_EQ(sbagliata.stato, 403u);
  EXPECT_EQ(codice(sbagliata), "chiave_di_accesso_sbagliata");
  const Risposta buona = invio(chiave);
  EXPECT_EQ(buona.stato, 200u) << buona.corpo;
  const auto consegnata = atteso<ServerFrame::SealedDeliver>(presa);
  // Compared as exact text: for a message id m7 the body is {"message_id":"m7"} and nothing more.
  // It also ties the HTTP answer to the frame bruno received.
  EXPECT_EQ(buona.corpo, R"({"message_id":")" + consegnata.message_id + R"("})");
  EXPECT_EQ(consegnata.sealed.ciphertext, (Bytes{9, 9, 9}));
  // Two sends were tried but only the one with the right key was taken.
  EXPECT_EQ(presi("bruno", bruno.dispositivi[0].id), "1");
}

TEST_F(Presa, AnAuthenticationSignedByAnotherKeyIsRefused) {
  PresaDiProva presa(servizio.ca_pem(), servizio.porta());
  const auto sfida = atteso<ServerFrame::Challenge>(presa);
  const SecretKey32 altra = prova::seme_casuale();
  // Nonce, address and device are all genuine, so the signing key is the one thing wrong.
  presa.scrivi(autenticazione(alice, 0, sfida.nonce, &altra));
  const auto errore = atteso<ServerFrame::Error>(presa);
  EXPECT_EQ(errore.codice, "firma_non_valida");
  // The error frame is the last one: the service closes the socket after it.
  EXPECT_FALSE(presa.aperta());
}

TEST_F(Presa, ASecondSocketOfTheSameDeviceClosesTheFirstAndTakesItsDeliveries) {
  PresaDiProva prima(servizio.ca_pem(), servizio.porta());
  entra(prima, alice, 0);
  PresaDiProva seconda(servizio.ca_pem(), servizio.porta());
  entra(seconda, alice, 0);
  // The older one is closed, not left connected and deaf: even its ping goes unanswered.
  prima.scrivi(protocol::client_frame_to_json({ClientFrame::Ping{}}));
  // Signing in the second socket is what ends the first; nothing here closes it from the client's
  // side.
  EXPECT_FALSE(prima.aperta());
  PresaDiProva presa_bruno(servizio.ca_pem(), servizio.porta());
  entra(presa_bruno, bruno, 0);
  presa_bruno.scrivi(protocol::client_frame_to_json(invio("c1", alice, 0, 1)));
  // Bruno's own acceptance can stay unread, because it waits on his socket and not on this one.
  EXPECT_EQ(atteso<ServerFrame::Deliver>(seconda).envelope, busta(1));
}

TEST_F(Presa, ARefusedWebsocketSaysTheMachineIsNotActive) {
  // Refuses one connection only, so the next one below is greeted normally.
  servizio.stato().controlli().rifiuta_ws(1);
  PresaDiProva rifiutata(servizio.ca_pem(), servizio.porta());
  // The error comes in place of the challenge, before the client has sent anything.
  EXPECT_EQ(atteso<ServerFrame::Error>(rifiutata).codice, "non_attivo");
  PresaDiProva seguente(servizio.ca_pem(), servizio.porta());
  atteso<ServerFrame::Challenge>(seguente);
}

}  // namespace
}  // namespace qv::servizio
