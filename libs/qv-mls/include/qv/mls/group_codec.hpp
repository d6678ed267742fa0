#pragma once
// The stored form of a member's group state: the ratchet tree in its wire form, and the
// rest (context, keys, epoch secrets, secret tree, transcript, pending proposals).

#include <expected>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/mls/error.hpp"
#include "qv/mls/mls_group.hpp"

namespace qv::mls {

// Holds the group's private keys and epoch secrets.
[[nodiscard]] std::expected<SecretBytes, MlsError> encode_group_state(const GroupState& state);
[[nodiscard]] std::expected<Bytes, MlsError> encode_group_tree(const GroupState& state);
[[nodiscard]] std::expected<GroupState, MlsError> decode_group_state(ByteView state, ByteView tree);

}  // namespace qv::mls
