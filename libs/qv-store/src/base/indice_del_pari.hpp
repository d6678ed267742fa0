#pragma once
// The blind index of a counterpart, from its address.

#include "qv/protocol/comune/address.hpp"
#include "qv/store/base/keys.hpp"

namespace qv::store {

inline IndiceCieco peer_idx_for(const Store& store, const protocol::IdentityAddress& address) {
  return peer_idx_of(store, protocol::address_to_text(address));
}

}  // namespace qv::store
