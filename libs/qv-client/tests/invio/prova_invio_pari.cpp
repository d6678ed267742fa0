/*
 * Builds the peers that the sending tests write to, and opens what the test service holds for
 * them. The pari method makes an account with its devices, registers it at the service, stores it
 * as a contact and leaves one live session per device, half in our store and half in PariDiProva.
 * The other two methods work on such a peer, so pari has to run first. What raccogli_consegne
 * opens adds up in the peer over repeated calls.
 */
#include "prova_invio.hpp"

namespace qv::client::test {

PariDiProva& InvioColServizio::pari(std::string nome, std::size_t quanti) {
  auto& p = pari_.emplace_back();
  p.nome = std::move(nome);
  const protocol::IdentityAddress indirizzo{protocol::RealmId::public_realm(), Uuid::random(rng)};
  std::vector<protocol::DeviceEntry> voci;
  for (std::size_t i = 0; i < quanti; ++i) {
    Party party(rng, protocol::RealmId::public_realm());
    // The devices share one address, which makes them one account; the device list below is signed
    // for that same address.
    party.address = indirizzo;
    voci.push_back({party.device, party.public_keys(), "telefono", 1000, std::nullopt, 0, 0});
    p.dispositivi.push_back({std::move(party), std::nullopt, 0});
  }
  // The first device signs the list and later stands for the contact's identity, so quanti must be
  // at least 1: front() on an empty vector is undefined.
  p.elenco = protocol::sign_device_list(indirizzo, 1, std::move(voci), 1001,
                                        p.dispositivi.front().party.identity.signing_seed);
  EXPECT_TRUE(servizio.stato().crea_account({p.elenco, p.elenco.devices.front().identity.verifying, p.nome}));
  protocol::Contact contatto;
  contatto.address = indirizzo;
  contatto.username = p.nome;
  contatto.identity = p.elenco.devices.front().identity;
  auto st = engine().store.lock();
  EXPECT_TRUE(store::put_contact(*st, contatto, 1));
  EXPECT_TRUE(store::put_device_list(*st, indirizzo, as_bytes(protocol::json::to_json(p.elenco))));
  for (auto& d : p.dispositivi) {
    PublishedPreKeys chiavi(rng, d.party);
    auto coppia = protocol::test::open_session_pair(rng, io, d.party, chiavi, true);
    // The initiator half goes into our store for sending; the responder half stays with the peer's
    // device, which opens with it what we send.
    EXPECT_TRUE(save_live_session(*st, indirizzo, d.party.device, coppia.initiator, orologio->unix_ms(), ChiaviKem::cambiate));
    d.sessione = std::move(coppia.responder);
  }
  return p;
}

void InvioColServizio::chiave_di_accesso(PariDiProva& p, std::uint64_t eta_ms) {
  Key32 chiave;
  rng.fill(chiave);
  const auto digest = to_hex(crypto::sha256(chiave));
  const auto testo = protocol::access_digest_transcript(p.indirizzo(), digest, std::nullopt, 1);
  ASSERT_TRUE(testo);
  const protocol::AccessPublication pubblicazione{
      p.indirizzo(), digest, std::nullopt, 1, crypto::ed25519_sign(p.dispositivi.front().party.identity.signing_seed, *testo)};
  servizio::prova::Cliente http(servizio.ca_pem(), servizio.porta());
  const auto r = http.chiedi("POST", "/v1/access", protocol::json::to_json(pubblicazione));
  ASSERT_EQ(r.stato, 200U) << r.corpo;
  // The key is stored as if put there eta_ms ago: with the clock at 10000 and an age of 3000 the
  // time kept is 7000.
  ASSERT_TRUE(store::peer_access_key_put(*engine().store.lock(), p.indirizzo(), chiave,
                                         static_cast<std::int64_t>(orologio->unix_ms() - eta_ms), false, true));
}

void InvioColServizio::raccogli_consegne(PariDiProva& p) {
  for (auto& d : p.dispositivi) {
    const auto casella = servizio.stato().casella_di(p.indirizzo(), d.party.device);
    // The read position outlives the call, so polling is harmless: with 2 frames read and 3 in the
    // mailbox, only index 2 is opened.
    for (; d.letti < casella.size(); ++d.letti) {
      auto frame = protocol::parse_server_frame(casella[d.letti]);
      ASSERT_TRUE(frame);
      protocol::Envelope envelope;
      // A sealed frame carries the sender inside the sealed content, so it is checked after
      // opening; a plain one names it on the frame itself.
      if (const auto* s = std::get_if<protocol::ServerFrame::SealedDeliver>(&frame->value)) {
        auto content = protocol::open_sealed_sender(d.party.identity.dh_secret, s->sealed);
        ASSERT_TRUE(content);
        EXPECT_EQ(content->sender, io.address);
        EXPECT_EQ(content->sender_device, io.device);
        envelope = std::get<protocol::Interno>(content->inner).envelope;
        ++p.sigillati;
      } else {
        const auto& deliver = std::get<protocol::ServerFrame::Deliver>(frame->value);
        EXPECT_EQ(deliver.from, io.address);
        envelope = deliver.envelope;
      }
      auto opened = protocol::open_envelope(*d.sessione, rng, envelope, protocol::FULL_CAPABILITY_MASK);
      ASSERT_TRUE(opened) << opened.error().debug();
      // Counted per opened copy, so one message that reaches two devices of the peer gives 2 under
      // its id.
      ++p.ricevuti[std::get<protocol::OpenedMessage>(*opened).id];
      p.aperti.push_back(std::get<protocol::OpenedMessage>(*opened));
    }
  }
}

}  // namespace qv::client::test
