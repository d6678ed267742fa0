#pragma once
// What the receiving tests share: a client with its identity and published prekeys, a device
// that writes to it the way the sending side does, and a stand-in processing that decrypts,
// saves the session, records the digest and writes one row, failing where a test asks.

#include <gtest/gtest.h>

#include "prova_client.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/ricezione/impronta.hpp"
#include "qv/client/ricezione/ingresso.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/records/session_snapshot.hpp"
#include "qv/protocol/uno_a_uno/pqxdh.hpp"
#include "qv/protocol/uno_a_uno/ratchet.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/account/prekey.hpp"
#include "qv/store/account/sessions.hpp"
#include "qv/store/messaggi/buste_viste.hpp"
#include "qv/store/messaggi/cronologia.hpp"
#include "qv/store/messaggi/nuovi_messaggi.hpp"

namespace qv::client::test {

struct Dispositivo {
  protocol::IdentityAddress indirizzo{protocol::RealmId::public_realm(), Uuid::random()};
  Uuid id = Uuid::random();
  protocol::IdentityKeyPair chiavi = [] {
    auto seed = system_random().bytes(32);
    auto dh = system_random().bytes(32);
    return *protocol::identity_keys_from_seeds(seed, dh);
  }();
  protocol::IdentityPublic pubblica() const { return protocol::identity_public_keys(chiavi); }
};

inline constexpr std::uint32_t kFirmata = 11;
inline constexpr std::uint32_t kUnaVolta = 33;
inline constexpr std::uint32_t kKem = 22;

// The identity stored in a client and the bundle its prekeys make.
inline protocol::PreKeyBundle prepara(Engine& engine, const Dispositivo& io) {
  auto store = engine.store.lock();
  EXPECT_TRUE(store::identity_save(*store, io.indirizzo, "noi", io.chiavi.signing_seed, io.chiavi.dh_secret));
  EXPECT_TRUE(store::device_id_put(*store, io.id));
  auto firmata = protocol::make_signed_prekey(system_random(), kFirmata, io.indirizzo, io.id, io.chiavi.signing_seed);
  auto kem = protocol::make_kem_prekey(system_random(), kKem, io.indirizzo, io.id, io.chiavi.signing_seed);
  SecretKey32 una;
  system_random().fill(una.mut());
  EXPECT_TRUE(store::prekey_secret_put(*store, store::PrekeyKind::Signed, kFirmata, firmata.secret.view()));
  EXPECT_TRUE(store::prekey_secret_put(*store, store::PrekeyKind::Kem, kKem, kem.secret.view()));
  EXPECT_TRUE(store::prekey_secret_put(*store, store::PrekeyKind::OneTime, kUnaVolta, una.view()));
  return {io.indirizzo, io.id, io.pubblica(), firmata.prekey, protocol::OneTimePreKey{kUnaVolta, crypto::x25519_public(una)},
          kem.prekey};
}

// The sending side's session towards one bundle.
struct Scrivente {
  Dispositivo io;
  protocol::OneToOneSession sessione;

  Scrivente(const protocol::PreKeyBundle& verso, std::optional<std::string> nome = std::nullopt, Dispositivo chi = {})
      : io(std::move(chi)) {
    auto avvio = protocol::pqxdh_initiate(system_random(), io.indirizzo, io.chiavi, verso, std::move(nome));
    EXPECT_TRUE(avvio) << avvio.error().debug();
    sessione.self_address = io.indirizzo;
    sessione.self_identity = io.pubblica();
    sessione.peer = verso.address;
    sessione.peer_identity = verso.identity;
    sessione.franking_key = protocol::franking_key_from_root(avvio->root);
    sessione.policy = protocol::public_policy_binding();
    sessione.capability_ceiling = protocol::FULL_CAPABILITY_MASK;
    sessione.realm = io.indirizzo.realm;
    sessione.ratchet = *protocol::ratchet_init_initiator(avvio->root, avvio->associated_data, verso.signed_prekey.public_key);
    sessione.iniziale = avvio->message;
  }

  protocol::Envelope scrivi(const std::string& testo) {
    protocol::MessageBody body{protocol::MessageBody::Text{}};
    std::get<protocol::MessageBody::Text>(body.value).text = testo;
    auto busta = protocol::seal_envelope(sessione, body, Uuid::random().text(), std::nullopt, 1000);
    EXPECT_TRUE(busta) << busta.error().debug();
    return *busta;
  }
};

enum class Guasto : std::uint8_t { Nessuno, Decifrare, DopoLeScritture };

// Steps 1 and 2 of the processing and one row; the failure comes where the test puts it.
class ElaborazioneDiProva final : public ElaborazioneUnoAUno {
 public:
  std::expected<std::optional<ProcessOutcome>, ClientError> process_one_to_one(Engine& engine, store::Store& store,
                                                                               const DeliveryContext& c,
                                                                               SideOutputs&) override {
    ++chiamate;
    if (guasto == Guasto::Decifrare) {
      return std::unexpected(errore<Codice::protocollo>(protocol::ProtocolError(crypto::CryptoError::decryption_failed())));
    }
    auto stored = store::session_get(store, c.sender, c.sender_device);
    if (!stored || !*stored) return std::unexpected(errore<Codice::contatto_sconosciuto>(protocol::address_to_text(c.sender)));
    auto snapshot = protocol::json::from_json<protocol::SessionSnapshot>(as_text(ByteView(**stored)));
    auto session = protocol::session_from_stored(*snapshot);
    auto opened = protocol::open_envelope(*session, system_random(), c.envelope, protocol::FULL_CAPABILITY_MASK);
    if (!opened) return std::unexpected(errore<Codice::protocollo>(opened.error()));
    const auto json = protocol::session_snapshot_to_json(protocol::session_to_stored(*session));
    const auto now = engine.orologio->unix_ms();
    EXPECT_TRUE(store::session_put(store, c.sender, c.sender_device, ByteView(json), static_cast<std::int64_t>(now)));
    EXPECT_TRUE(store::busta_vista_record(store, envelope_digest(c.envelope.payload).text, c.at_ms, now));
    if (guasto == Guasto::DopoLeScritture) return std::unexpected(errore<Codice::magazzino>(store::StoreError::io("guasto di prova")));
    const auto& message = std::get<protocol::OpenedMessage>(*opened);
    store::NewMessage row;
    row.peer = c.sender;
    row.at_ms = c.corrected_at_ms;
    row.state = "ricevuto";
    row.body = std::get<protocol::MessageBody::Text>(message.body.value).text;
    row.uid = message.id;
    EXPECT_TRUE(store::store_message(store, row, {}, now));
    return ProcessOutcome{};
  }

  Guasto guasto = Guasto::Nessuno;
  int chiamate = 0;
};

struct Ricevente {
  Ricevente() {
    client.engine().ricezione.elaborazione = elaborazione;
    bundle = prepara(client.engine(), io);
  }
  Engine& engine() { return client.engine(); }

  std::expected<EsitoDellApertura, ClientError> ricevi(const Scrivente& da, const protocol::Envelope& busta,
                                                       bool con_iniziale = true) {
    auto iniziale = con_iniziale ? da.sessione.iniziale : std::nullopt;
    return esecuzione::block_on(client.runtime(),
                                receive_delivery(engine(), da.io.indirizzo, da.io.id, busta, iniziale, orologio->ms));
  }
  std::size_t righe(const protocol::IdentityAddress& peer) {
    auto store = engine().store.lock();
    auto pagina = store::list_messages_page(*store, peer, 100);
    return pagina ? pagina->size() : 0;
  }
  bool vista(const protocol::Envelope& busta) {
    auto store = engine().store.lock();
    return *store::busta_vista_seen(*store, envelope_digest(busta.payload).text);
  }
  bool prekey(store::PrekeyKind kind, std::uint32_t id) {
    auto store = engine().store.lock();
    return store::prekey_secret_get(*store, kind, id)->has_value();
  }
  std::optional<SecretBytes> sessione(const Dispositivo& di) {
    auto store = engine().store.lock();
    return *store::session_get(*store, di.indirizzo, di.id);
  }
  std::vector<ClientEvent> eventi() { return engine().events.drain(); }
  // A session this client started, as the sending side stores it.
  void conserva(const protocol::OneToOneSession& s, const Uuid& device) {
    const auto json = protocol::session_snapshot_to_json(protocol::session_to_stored(s));
    auto store = engine().store.lock();
    ASSERT_TRUE(store::session_put(*store, s.peer, device, ByteView(json), 1));
  }
  std::optional<protocol::OneToOneSession> viva(const Dispositivo& di) {
    auto json = sessione(di);
    if (!json) return std::nullopt;
    auto snapshot = protocol::json::from_json<protocol::SessionSnapshot>(as_text(ByteView(*json)));
    auto live = protocol::session_from_stored(*snapshot);
    return live ? std::optional(std::move(*live)) : std::nullopt;
  }

  // From now on, as the store's record of handled envelopes is.
  std::shared_ptr<OrologioDiProva> orologio = [] {
    auto o = std::make_shared<OrologioDiProva>();
    o->ms = esecuzione::orologio_di_sistema()->unix_ms() + 1000;
    return o;
  }();
  Client client = apri(config_di_prova(), [this] {
    ClientServices s;
    s.orologio = orologio;
    return s;
  }());
  std::shared_ptr<ElaborazioneDiProva> elaborazione = std::make_shared<ElaborazioneDiProva>();
  Dispositivo io;
  protocol::PreKeyBundle bundle;
};

template <class E>
int quanti(const std::vector<ClientEvent>& eventi) {
  int n = 0;
  for (const auto& e : eventi) n += std::holds_alternative<E>(e) ? 1 : 0;
  return n;
}

}  // namespace qv::client::test
