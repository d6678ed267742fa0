#pragma once
// One-to-one sessions as the tests, benchmarks and fuzz targets build them around a ratchet of
// their own, without the key directory: public realm, public policy, every capability.

#include <utility>

#include "qv/protocol/uno_a_uno/session.hpp"

namespace qv::test {

// For code that only seals and opens envelopes, where who the two ends are does not matter.
inline protocol::OneToOneSession session_on(protocol::RatchetState ratchet, const SecretKey32& franking_key) {
  protocol::OneToOneSession s;
  s.ratchet = std::move(ratchet);
  s.franking_key = franking_key;
  s.policy = protocol::public_policy_binding();
  s.capability_ceiling = protocol::FULL_CAPABILITY_MASK;
  s.realm = protocol::RealmId::public_realm();
  return s;
}

// What `self` keeps towards `peer` once their key agreement gave `root`; the caller adds the
// ratchet and the initial message.
inline protocol::OneToOneSession session_between(const protocol::IdentityAddress& self,
                                                 const protocol::IdentityPublic& self_identity,
                                                 const protocol::IdentityAddress& peer,
                                                 const protocol::IdentityPublic& peer_identity,
                                                 const SecretKey32& root) {
  protocol::OneToOneSession s = session_on({}, protocol::franking_key_from_root(root));
  s.self_address = self;
  s.self_identity = self_identity;
  s.peer = peer;
  s.peer_identity = peer_identity;
  s.realm = self.realm;
  return s;
}

}  // namespace qv::test
