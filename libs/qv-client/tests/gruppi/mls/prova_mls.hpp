#pragma once
// Participants for the group layer's tests: each its own device of its own account unless told.

#include <memory>
#include <string>

#include "gruppi/mls/ingresso.hpp"
#include "gruppi/mls/legame.hpp"
#include "gruppi/mls/partecipante.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"

namespace qv::client::gruppi::mls::prova {

// For a join: this device already keeps a record of every group.
inline const NoGroupRecord kHasRecord = [](ByteView) { return false; };

inline protocol::MemberRef member(std::string label, const protocol::IdentityAddress& address) {
  protocol::MemberRef out;
  out.address = address;
  out.device = Uuid::random();
  out.label = std::move(label);
  return out;
}

inline protocol::IdentityAddress new_address() { return {protocol::RealmId::public_realm(), Uuid::random()}; }

inline std::unique_ptr<Participant> participant(std::string label, const protocol::IdentityAddress& address = new_address()) {
  return std::make_unique<Participant>(member(std::move(label), address), Signer::generate());
}

// A device with an identity key whose leaf is bound to it, as the client makes its own.
inline std::unique_ptr<Participant> bound_participant(protocol::MemberRef member, const SecretKey32& identity) {
  member.identity = protocol::IdentityPublic{crypto::ed25519_public_from_seed(identity), Key32{}};
  auto signer = Signer::generate();
  member.legame = to_hex(crypto::ed25519_sign(identity, legame_foglia_transcript(member, signer.public_key)));
  return std::make_unique<Participant>(std::move(member), std::move(signer));
}

}  // namespace qv::client::gruppi::mls::prova
