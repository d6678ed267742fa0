/*
 * Builds both ends of a one-to-one delivery for tests. prepara stores a device's secrets in an
 * engine and returns the matching public bundle; a Scrivente starts a session from that bundle and
 * seals texts with it; ElaborazioneDiProva opens such envelopes on the receiving side, writes the
 * outcome to the store and can fail at a chosen point.
 */
#include "qv/prova/ricezione.hpp"

namespace qv::client::prova {

// The ids in the returned bundle are those the secrets were stored under, so that an initial
// message naming them leads back to the right secrets. The bundle holds public halves only.
protocol::PreKeyBundle prepara(Engine& engine, const Dispositivo& io) {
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

// The body reads io, since chi has been moved from by then. session_between leaves the ratchet
// empty, so it is set here from the same root, with the receiver's signed prekey as the first
// remote key. The agreement's message is kept in the session for the receiver to derive that root.
Scrivente::Scrivente(const protocol::PreKeyBundle& verso, std::optional<std::string> nome, Dispositivo chi)
    : io(std::move(chi)) {
  auto avvio = protocol::pqxdh_initiate(system_random(), io.indirizzo, io.chiavi, verso, std::move(nome));
  must(avvio);
  sessione = qv::test::session_between(io.indirizzo, io.pubblica(), verso.address, verso.identity, avvio->root);
  sessione.ratchet = *protocol::ratchet_init_initiator(avvio->root, avvio->associated_data, verso.signed_prekey.public_key);
  sessione.iniziale = avvio->message;
}

// Each call draws a new random id, so the same text written twice makes two distinct messages.
protocol::Envelope Scrivente::scrivi(const std::string& testo) {
  protocol::MessageBody body{protocol::MessageBody::Text{}};
  std::get<protocol::MessageBody::Text>(body.value).text = testo;
  auto busta = protocol::seal_envelope(sessione, body, Uuid::random().text(), std::nullopt, 1000);
  must(busta);
  return *busta;
}

// Counts the call first, so that failed ones count too. The Decifrare fault returns before the
// store is touched.
std::expected<ProcessOutcome, ClientError> ElaborazioneDiProva::process_one_to_one(Engine& engine, store::Store& store,
                                                                                 const DeliveryContext& c, SideOutputs&) {
  ++chiamate;
  if (guasto == Guasto::Decifrare) {
    return std::unexpected(errore<Codice::protocollo>(protocol::ProtocolError(crypto::CryptoError::decryption_failed())));
  }
  // As the real processing: the session the opening read, while the store is unchanged since.
  auto session = [&]() -> std::optional<protocol::OneToOneSession> {
    // A reading made earlier is final: if it found no session, the store is not asked again.
    // Without one, a failed read, a missing row and an unreadable form all end as an unknown
    // contact.
    if (c.letta) {
      if (!c.letta->sessione || !*c.letta->sessione) return std::nullopt;
      return **c.letta->sessione;
    }
    auto stored = store::session_get(store, c.sender, c.sender_device);
    if (!stored || !*stored) return std::nullopt;
    auto snapshot = protocol::session_snapshot_from_stored(ByteView(**stored));
    if (!snapshot) return std::nullopt;
    auto live = protocol::session_from_stored(*snapshot);
    if (!live) return std::nullopt;
    return std::move(*live);
  }();
  if (!session) return std::unexpected(errore<Codice::contatto_sconosciuto>(protocol::address_to_text(c.sender)));
  auto opened = protocol::open_envelope(*session, system_random(), c.envelope, protocol::FULL_CAPABILITY_MASK);
  if (!opened) return std::unexpected(errore<Codice::protocollo>(opened.error()));
  const auto now = engine.orologio->unix_ms();
  // Taken after opening, so that what is stored is the session as the opening left it. One reading
  // of the clock serves all the writes.
  const auto stored = protocol::session_to_stored_form(*session, now);
  must(store::session_put(store, c.sender, c.sender_device, ByteView(stored), static_cast<std::int64_t>(now)));
  must(store::busta_vista_record(store, c.impronta.text, c.at_ms, now));
  // By now the session and the seen envelope are written, so this error shows what the caller does
  // with writes already made.
  if (guasto == Guasto::DopoLeScritture) return std::unexpected(errore<Codice::magazzino>(store::StoreError::io("guasto di prova")));
  const auto& message = std::get<protocol::OpenedMessage>(*opened);
  // Bodies of every kind are kept here, even those that make no row below.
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

}  // namespace qv::client::prova
