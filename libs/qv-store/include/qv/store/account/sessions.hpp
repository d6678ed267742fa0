#pragma once
// One ratchet session per device of each counterpart, sealed under the counterpart's
// conversation key, so that erasing that key makes all its sessions unreadable at once.
//
// The store keeps the session's stored form as the caller encodes it; pruning the skipped keys
// needs the record itself, so the sweep asks the caller to prune one stored session.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/store/base/store.hpp"

namespace qv::store {

// Replaces the pair's session; creates the conversation key when missing.
[[nodiscard]] Result<void> session_put(Store& store, const protocol::IdentityAddress& peer, const Uuid& device_id,
                         ByteView stored_form, std::int64_t now_ms);
// The same with the form in two parts, each sealed apart, which joined are the whole: the head,
// and the KEM keys, which change only with a ratchet step; empty keys keep none apart.
[[nodiscard]] Result<void> session_put_parts(Store& store, const protocol::IdentityAddress& peer, const Uuid& device_id,
                                             ByteView head, ByteView kem_keys, std::int64_t now_ms);
// The head alone, for a session whose keys are those stored apart with it: false, and nothing
// written, when the pair keeps no keys apart.
[[nodiscard]] Result<bool> session_put_head(Store& store, const protocol::IdentityAddress& peer, const Uuid& device_id,
                                            ByteView head, std::int64_t now_ms);
// The whole form, its parts joined. None for a missing row or conversation key; CannotOpen for a
// blob that does not open.
[[nodiscard]] Result<std::optional<SecretBytes>> session_get(Store& store, const protocol::IdentityAddress& peer,
                                               const Uuid& device_id);
[[nodiscard]] Result<void> session_delete(Store& store, const protocol::IdentityAddress& peer, const Uuid& device_id);
// Ascending by their text; rows whose device id is not a UUID are left out.
[[nodiscard]] Result<std::vector<Uuid>> session_device_ids(Store& store, const protocol::IdentityAddress& peer);

// The stored JSON with old skipped keys pruned, none when the session does not read (it is then
// left alone), or a Serialization error that ends the sweep.
using PruneSession = std::function<Result<std::optional<SecretBytes>>(ByteView snapshot_json, std::uint64_t now_ms)>;

// Rewrites every readable session whose pruned form differs, each only if the row still holds
// the blob read at the start; returns how many rows were rewritten.
[[nodiscard]] Result<std::int64_t> sessions_prune_skipped(Store& store, std::uint64_t now_ms, const PruneSession& prune);

[[nodiscard]] Result<std::optional<SecretKey32>> conversation_key_get(Store& store, std::string_view address_text);

}  // namespace qv::store
