/*
 * Builds fixed invites and group links for tests, and takes compact records apart and puts them
 * together again. sample_invite() is the base: tenant_invite() and sample_link() each start from
 * it and clear or replace members, and invite_with() and link_with() hand a fresh copy to the
 * caller's change. compact_record() and reseal() are a pair: the first strips prefix and checksum,
 * the second adds them back after a test has altered the bytes.
 */
#pragma once
// Invites and group links for the text-form tests.

#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/nomi_e_link/invite.hpp"
#include "qv/protocol/nomi_e_link/link_gruppo.hpp"

namespace qv::protocol::test_links {

inline ProtocolError invite_error(InviteDecodeError e) { return ProtocolError::invalid_invite(e); }
inline const ProtocolError kIncompleto = invite_error(InviteDecodeError::incompleto());
inline const ProtocolError kPiuNuovo = invite_error(InviteDecodeError::piu_nuovo());

inline IdentityPublic identity_of(std::string_view seed_text) {
  SecretKey32 seed(crypto::sha256(as_bytes(seed_text)));
  // The second seed hashes the same text with " dh" added, so one name gives two different keys,
  // the same on every run.
  SecretKey32 dh(crypto::sha256(as_bytes(std::string(seed_text) + " dh")));
  return {crypto::ed25519_public_from_seed(seed), crypto::x25519_public(dh)};
}

inline Invite sample_invite() {
  return Invite{
      .address = {RealmId::public_realm(), Uuid::parse("6f1c2a4e-9b3d-4c2a-8e1f-0123456789ab").value()},
      .identity = identity_of("anna"),
      .display_name = "Anna Rossi",
      .username = "anna.rossi",
      .expires_at_ms = 1767225600000,
      .chiave_accesso = std::string(64, 'c'),
  };
}

inline Invite tenant_invite() {
  auto invite = sample_invite();
  invite.address.realm = RealmId::tenant(Uuid::parse("0d5e7c11-2222-4333-8444-555566667777").value());
  invite.expires_at_ms = 0;
  invite.chiave_accesso.reset();
  invite.username.clear();
  // Mixes one-, two- and four-byte UTF-8 characters: 6 characters in 10 bytes.
  invite.display_name = "Caf\u00e8 \U0001F600";
  return invite;
}

inline GroupLink sample_link() {
  auto invite = sample_invite();
  invite.username.clear();
  invite.chiave_accesso.reset();
  return GroupLink{"0a1b2c3d4e5f", "Gita in montagna", std::string(64, 'e'), invite};
}

// The sample invite or link with one change.
inline Invite invite_with(auto change) {
  auto invite = sample_invite();
  change(invite);
  return invite;
}
inline GroupLink link_with(auto change) {
  auto link = sample_link();
  change(link);
  return link;
}

// A compact record with a fresh checksum: what a writer of another version could send.
inline std::string reseal(std::string_view prefix, std::string_view label, Bytes record_without_checksum) {
  // The checksum is the first 3 bytes of the hash over the label and then the record, so a wrong
  // label gives a checksum that does not match.
  auto sum = crypto::sha256_of_parts({as_bytes(label), record_without_checksum});
  record_without_checksum.insert(record_without_checksum.end(), sum.begin(), sum.begin() + 3);
  return std::string(prefix) + base64url_encode(record_without_checksum);
}

inline Bytes compact_record(std::string_view text, std::size_t prefix_length) {
  auto record = base64url_decode(text.substr(prefix_length)).value();
  // Drops the 3 checksum bytes that reseal() appends; the decoded record must hold at least that
  // many.
  record.resize(record.size() - 3);
  return record;
}

}  // namespace qv::protocol::test_links
