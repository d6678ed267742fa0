#pragma once
// Participants for the group layer's tests: each its own device of its own account unless told.

#include <memory>
#include <string>

#include "qv/client/gruppi/mls/partecipante.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"

namespace qv::client::gruppi::mls::prova {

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

}  // namespace qv::client::gruppi::mls::prova
