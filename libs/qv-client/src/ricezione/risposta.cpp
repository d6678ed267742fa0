/*
 * Answers an initial message in three steps: read the secrets it names, derive the session from
 * them, then delete the prekeys that may serve only once. `accept_initial_message` runs all three
 * in that order, so a message that fails the agreement uses up nothing. A caller that runs the
 * steps separately has to keep the same order, because the secrets cannot be read once deleted.
 */
#include "ricezione/risposta.hpp"

#include "qv/client/errore/conversioni.hpp"
#include "qv/crypto/mlkem.hpp"
#include "qv/protocol/uno_a_uno/pqxdh.hpp"
#include "qv/protocol/uno_a_uno/ratchet.hpp"
#include "qv/store/account/prekey.hpp"
#include "ricezione/sessioni.hpp"

namespace qv::client {

namespace {

using store::PrekeyKind;
using PK = protocol::ProtocolError::Kind;

// Tells three failures apart: the store's own error, a secret that is not there
// (`PreKeyMismatch`), and one of the wrong length, reported with both sizes.
std::expected<SecretBytes, ClientError> named_secret(store::Store& store, PrekeyKind kind, std::uint32_t id,
                                                     std::size_t size) {
  auto secret = store::prekey_secret_get(store, kind, id);
  if (!secret) return std::unexpected(client_error_from_store(secret.error()));
  if (!*secret) return std::unexpected(ricezione::protocollo(PK::PreKeyMismatch));
  if ((*secret)->size() != size) {
    return std::unexpected(client_error_from_protocol(crypto::CryptoError::invalid_length(size, (*secret)->size())));
  }
  return std::move(**secret);
}

// The fixed-size span needs 32 bytes behind the pointer; both callers pass what `named_secret` has
// checked against 32.
SecretKey32 as_key32(const SecretBytes& bytes) { return SecretKey32(std::span<const std::uint8_t, 32>(bytes.data(), 32)); }

}  // namespace

std::expected<SegretiIniziali, ClientError> read_initial_prekeys(store::Store& store,
                                                               const protocol::InitialMessage& initial) {
  auto signed_bytes = named_secret(store, PrekeyKind::Signed, initial.signed_prekey_id, 32);
  if (!signed_bytes) return std::unexpected(std::move(signed_bytes).error());
  std::optional<SecretKey32> one_time;
  // A message may name no one-time prekey, and the field then stays empty. One that is named but
  // missing fails the whole read, so the agreement never runs without it.
  if (initial.one_time_prekey_id) {
    auto bytes = named_secret(store, PrekeyKind::OneTime, *initial.one_time_prekey_id, 32);
    if (!bytes) return std::unexpected(std::move(bytes).error());
    one_time = as_key32(*bytes);
  }
  auto kem = named_secret(store, PrekeyKind::Kem, initial.kem_prekey_id, crypto::mlkem::kSecretKeySize);
  if (!kem) return std::unexpected(std::move(kem).error());
  return SegretiIniziali{as_key32(*signed_bytes), std::move(one_time), std::move(*kem)};
}

std::expected<protocol::OneToOneSession, ClientError> respond_to_initial_message(
    const SegretiIniziali& secrets, const protocol::IdentityAddress& own_address, const store::Identity& own,
    const protocol::InitialMessage& initial) {
  const SecretKey32& signed_prekey = secrets.signed_prekey;
  // The one-time key is passed as a pointer into `secrets`, null when the message named none, so
  // `secrets` must stay alive through the agreement.
  const protocol::OwnPreKeySecrets named{signed_prekey, ByteView(secrets.kem_prekey),
                                         secrets.one_time_prekey ? &*secrets.one_time_prekey : nullptr};
  auto agreed = protocol::pqxdh_respond(own_address, own.keys, named, initial);
  if (!agreed) return std::unexpected(client_error_from_protocol(agreed.error()));

  protocol::OneToOneSession session;
  session.peer = initial.sender;
  session.peer_identity = initial.sender_identity;
  session.self_address = own_address;
  session.self_identity = protocol::identity_public_keys(own.keys);
  session.franking_key = protocol::franking_key_from_root(agreed->root);
  session.realm = own_address.realm;
  session.policy = protocol::public_policy_binding();
  session.capability_ceiling = protocol::FULL_CAPABILITY_MASK;
  // The signed prekey that entered the agreement is also the responder's first ratchet key. This
  // is the last use of `agreed`, whose associated data is moved out here.
  session.ratchet = protocol::ratchet_init_responder(agreed->root, std::move(agreed->associated_data), signed_prekey);
  return session;
}

std::expected<protocol::OneToOneSession, ClientError> accept_initial_message(
    store::Store& store, const protocol::IdentityAddress& own_address, const store::Identity& own,
    const protocol::InitialMessage& initial) {
  auto secrets = read_initial_prekeys(store, initial);
  if (!secrets) return std::unexpected(std::move(secrets).error());
  auto session = respond_to_initial_message(*secrets, own_address, own, initial);
  if (!session) return session;
  // A failed deletion discards the session, so no session is returned while its prekeys are still
  // in place.
  if (auto used = use_initial_prekeys(store, initial); !used) return std::unexpected(std::move(used).error());
  return session;
}

// The signed prekey is not deleted, since other initial messages may name it too. The one-time
// secret goes before the last-resort check, which can still fail; only the caller's rollback then
// brings it back.
std::expected<void, ClientError> use_initial_prekeys(store::Store& store, const protocol::InitialMessage& initial) {
  if (initial.one_time_prekey_id) {
    if (auto gone = store::prekey_secret_delete(store, PrekeyKind::OneTime, *initial.one_time_prekey_id); !gone) {
      return std::unexpected(client_error_from_store(gone.error()));
    }
  }
  auto last_resort = store::is_last_resort_kem_id(store, initial.kem_prekey_id);
  if (!last_resort) return std::unexpected(client_error_from_store(last_resort.error()));
  if (!*last_resort) {
    if (auto gone = store::prekey_secret_delete(store, PrekeyKind::Kem, initial.kem_prekey_id); !gone) {
      return std::unexpected(client_error_from_store(gone.error()));
    }
  }
  return {};
}

// After `use_initial_prekeys`, a message that named a one-time prekey gives false here. One that
// named none and used a last-resort KEM prekey still gives true while its secrets are stored.
bool initial_prekeys_present(store::Store& store, const protocol::InitialMessage& initial) {
  return read_initial_prekeys(store, initial).has_value();
}

}  // namespace qv::client
