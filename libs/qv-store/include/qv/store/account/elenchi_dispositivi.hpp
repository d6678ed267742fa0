#pragma once
// The key directory's memory between runs: the last accepted device list of each counterpart
// (under its conversation key) and the last accepted tenant policy of each realm (under the
// root key). Payloads are opaque text; a read gives back exactly the bytes last stored.

#include <optional>
#include <string>
#include <string_view>

#include "qv/protocol/comune/address.hpp"
#include "qv/store/base/store.hpp"

namespace qv::store {

// None when never stored or when the conversation key is gone.
[[nodiscard]] Result<std::optional<std::string>> get_device_list(Store& store, const protocol::IdentityAddress& address);
[[nodiscard]] Result<void> put_device_list(Store& store, const protocol::IdentityAddress& address, ByteView list);

[[nodiscard]] Result<std::optional<std::string>> get_seen_policy(Store& store, std::string_view realm_text);
[[nodiscard]] Result<void> put_seen_policy(Store& store, std::string_view realm_text, ByteView policy);

}  // namespace qv::store
