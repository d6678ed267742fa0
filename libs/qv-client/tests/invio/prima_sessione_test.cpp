#include "invio/ingresso.hpp"

#include <algorithm>

#include "prova_invio.hpp"
#include "qv/protocol/uno_a_uno/pqxdh.hpp"
#include "qv/protocol/uno_a_uno/ratchet.hpp"
#include "qv/store/account/sessions.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/contatti/impostazioni_conversazione.hpp"

namespace qv::client::test {
namespace {

// A contact whose devices have published their keys at the service and share no session with
// this client yet: each device answers the first message it gets as the responder.
struct PrimaSessione : InvioColServizio {
  PariDiProva& senza_sessioni(std::string nome, std::size_t quanti) {
    auto& p = pari(std::move(nome), quanti);
    for (auto& d : p.dispositivi) {
      EXPECT_TRUE(store::session_delete(*engine().store.lock(), p.indirizzo(), d.party.device));
      d.sessione.reset();
      auto& chiavi = chiavi_.emplace_back(rng, d.party);
      protocol::UploadKeysRequest corpo{p.indirizzo(), d.party.device, chiavi.signed_prekey.prekey,
                                        chiavi.kem_prekey.prekey, {chiavi.one_time}, {}, {}};
      corpo.kem_last_resort->last_resort = true;
      corpo.proof = crypto::ed25519_sign(d.party.identity.signing_seed,
                                         protocol::upload_keys_transcript(p.indirizzo(), d.party.device, 1, 0));
      servizio::prova::Cliente http(servizio.ca_pem(), servizio.porta());
      const auto r = http.chiedi("POST", "/v1/keys", protocol::json::to_json(corpo));
      EXPECT_EQ(r.stato, 200U) << r.corpo;
    }
    return p;
  }

  // Each device takes up the session that the first frame in its box opens.
  void accetta_le_prime(PariDiProva& p) {
    for (std::size_t i = 0; i < p.dispositivi.size(); ++i) {
      auto& d = p.dispositivi[i];
      const auto& chiavi = chiavi_[i];
      const auto casella = servizio.stato().casella_di(p.indirizzo(), d.party.device);
      ASSERT_FALSE(casella.empty());
      const auto frame = protocol::parse_server_frame(casella.front());
      ASSERT_TRUE(frame);
      const auto* deliver = std::get_if<protocol::ServerFrame::Deliver>(&frame->value);
      ASSERT_TRUE(deliver && deliver->initial);
      const auto& iniziale = *deliver->initial;
      const SecretKey32* una_volta = iniziale.one_time_prekey_id ? &chiavi.one_time_secret : nullptr;
      protocol::OwnPreKeySecrets segreti{chiavi.signed_prekey.secret, chiavi.kem_prekey.secret.view(), una_volta};
      auto risposta = protocol::pqxdh_respond(p.indirizzo(), d.party.identity, segreti, iniziale);
      ASSERT_TRUE(risposta) << risposta.error().debug();
      d.sessione = protocol::test::session_shell(d.party, io, risposta->root);
      d.sessione->ratchet = protocol::ratchet_init_responder(risposta->root, risposta->associated_data,
                                                             chiavi.signed_prekey.secret, rng);
    }
  }

  std::deque<PublishedPreKeys> chiavi_;
};

TEST_F(PrimaSessione, AContactWithNoSessionYetGetsTheMessageOnEachDeviceWithItsFirstKeys) {
  auto& p = senza_sessioni("bea", 2);
  connetti();
  auto esito = scrivi(p, "piacere");
  ASSERT_TRUE(esito) << error_text(esito.error());
  const auto riga = eventi_di<eventi::MessageQueued>().back().message_id;
  // The row shows delivered at the first device's answer; the other copy may still be on its way.
  const auto arrivate = [&] {
    return std::ranges::all_of(p.dispositivi, [&](const DispositivoPari& d) {
      return !servizio.stato().casella_di(p.indirizzo(), d.party.device).empty();
    });
  };
  ASSERT_TRUE(aspetta([&] { return stato_della_riga(riga) == "consegnato" && arrivate(); })) << stato_della_riga(riga);
  const auto uid = (*store::get_message(*engine().store.lock(), riga))->message.uid;
  ASSERT_NO_FATAL_FAILURE(accetta_le_prime(p));
  raccogli_consegne(p);
  EXPECT_EQ(p.ricevuti, (std::map<std::string, std::size_t>{{uid, 2}}));
  // Each device now has a session this client keeps.
  for (const auto& d : p.dispositivi) {
    EXPECT_TRUE(*store::session_get(*engine().store.lock(), p.indirizzo(), d.party.device));
  }
}

// A conversation cleared yesterday, whose contact has no session left: within the same send the
// contact first hears that our earlier messages will not open, then gets the message, and the
// notice is owed no more.
TEST_F(PrimaSessione, AClearedConversationFirstTellsTheContactOurEarlierMessagesWillNotOpen) {
  auto& p = senza_sessioni("bea", 1);
  const std::uint64_t azzerata = orologio->unix_ms() - 86'400'000;
  {
    auto store = engine().store.lock();
    auto s = store->connection().prepare("INSERT INTO conversazioni_azzerate (peer_idx, quando_ms) VALUES (?1, ?2)");
    ASSERT_TRUE(s);
    s->bind_all(store::peer_idx_of(*store, protocol::address_to_text(p.indirizzo())), static_cast<std::int64_t>(azzerata));
    ASSERT_TRUE(s->run());
  }
  connetti();
  auto esito = scrivi(p, "di nuovo");
  ASSERT_TRUE(esito) << error_text(esito.error());
  const auto riga = eventi_di<eventi::MessageQueued>().back().message_id;
  const auto nella_casella = [&] { return servizio.stato().casella_di(p.indirizzo(), p.dispositivi[0].party.device).size(); };
  ASSERT_TRUE(aspetta([&] { return stato_della_riga(riga) == "consegnato" && nella_casella() == 2; }));
  ASSERT_NO_FATAL_FAILURE(accetta_le_prime(p));
  raccogli_consegne(p);
  ASSERT_EQ(p.aperti.size(), 2U);
  const auto* avviso = std::get_if<protocol::MessageBody::NonSiApre>(&p.aperti[0].body.value);
  ASSERT_TRUE(avviso);
  EXPECT_EQ(avviso->quando_ms, azzerata);
  EXPECT_EQ(p.aperti[1].id, (*store::get_message(*engine().store.lock(), riga))->message.uid);
  EXPECT_FALSE(*store::conversazione_azzerata_at(*engine().store.lock(), p.indirizzo()));
}

}  // namespace
}  // namespace qv::client::test
