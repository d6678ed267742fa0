#pragma once
// A client's side of receiving as the tests and benchmarks build it: its identity and published
// prekeys, a device that writes to it the way the sending side does, and a stand-in processing
// that decrypts, saves the session, records the digest and writes one row for a text (keeping
// every body it opened), failing where asked.

#include <stdexcept>
#include <vector>

#include "qv/client/engine.hpp"
#include "qv/client/ricezione/impronta.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/uno_a_uno/session.hpp"
#include "qv/protocol/uno_a_uno/pqxdh.hpp"
#include "qv/protocol/uno_a_uno/ratchet.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/account/prekey.hpp"
#include "qv/store/account/sessions.hpp"
#include "qv/store/messaggi/buste_viste.hpp"
#include "qv/store/messaggi/nuovi_messaggi.hpp"
#include "qv/test/one_to_one_session.hpp"

namespace qv::client::prova {

template <class T>
void must(const T& result) {
  if (!result) throw std::runtime_error("passo di prova non riuscito");
}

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
  must(store::identity_save(*store, io.indirizzo, "noi", io.chiavi.signing_seed, io.chiavi.dh_secret));
  must(store::device_id_put(*store, io.id));
  auto firmata = protocol::make_signed_prekey(system_random(), kFirmata, io.indirizzo, io.id, io.chiavi.signing_seed);
  auto kem = protocol::make_kem_prekey(system_random(), kKem, io.indirizzo, io.id, io.chiavi.signing_seed);
  SecretKey32 una;
  system_random().fill(una.mut());
  must(store::prekey_secret_put(*store, store::PrekeyKind::Signed, kFirmata, firmata.secret.view()));
  must(store::prekey_secret_put(*store, store::PrekeyKind::Kem, kKem, kem.secret.view()));
  must(store::prekey_secret_put(*store, store::PrekeyKind::OneTime, kUnaVolta, una.view()));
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
    must(avvio);
    sessione = qv::test::session_between(io.indirizzo, io.pubblica(), verso.address, verso.identity, avvio->root);
    sessione.ratchet = *protocol::ratchet_init_initiator(avvio->root, avvio->associated_data, verso.signed_prekey.public_key);
    sessione.iniziale = avvio->message;
  }

  protocol::Envelope scrivi(const std::string& testo) {
    protocol::MessageBody body{protocol::MessageBody::Text{}};
    std::get<protocol::MessageBody::Text>(body.value).text = testo;
    auto busta = protocol::seal_envelope(sessione, body, Uuid::random().text(), std::nullopt, 1000);
    must(busta);
    return *busta;
  }
};

enum class Guasto : std::uint8_t { Nessuno, Decifrare, DopoLeScritture };

// Steps 1 and 2 of the processing and one row; the failure comes where the test puts it.
class ElaborazioneDiProva final : public ElaborazioneUnoAUno {
 public:
  std::expected<ProcessOutcome, ClientError> process_one_to_one(Engine& engine, store::Store& store,
                                                                const DeliveryContext& c, SideOutputs&) override {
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
    must(store::session_put(store, c.sender, c.sender_device, ByteView(json), static_cast<std::int64_t>(now)));
    must(store::busta_vista_record(store, envelope_digest(c.envelope.payload).text, c.at_ms, now));
    if (guasto == Guasto::DopoLeScritture) return std::unexpected(errore<Codice::magazzino>(store::StoreError::io("guasto di prova")));
    const auto& message = std::get<protocol::OpenedMessage>(*opened);
    corpi.push_back(message.body);
    // Only a text becomes a row.
    const auto* text = std::get_if<protocol::MessageBody::Text>(&message.body.value);
    if (!text) return ProcessOutcome{};
    store::NewMessage row;
    row.peer = c.sender;
    row.at_ms = c.corrected_at_ms;
    row.state = "ricevuto";
    row.body = text->text;
    row.uid = message.id;
    must(store::store_message(store, row, {}, now));
    return ProcessOutcome{};
  }

  Guasto guasto = Guasto::Nessuno;
  int chiamate = 0;
  // Every body opened, in order.
  std::vector<protocol::MessageBody> corpi;
};

}  // namespace qv::client::prova
