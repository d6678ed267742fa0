#pragma once
// The records of group membership changes made here and not yet settled, one meta entry per
// group and sequence number; the store keeps their text and does not look inside it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/store/base/store.hpp"

namespace qv::store {

// "transizione:" + group + ":" + the sequence in twenty digits, so that key order is numeric.
std::string transizione_key(std::string_view group_id, std::uint64_t seq);

[[nodiscard]] Result<std::optional<std::string>> transizione_get(Store& store, std::string_view group_id, std::uint64_t seq);
[[nodiscard]] Result<void> transizione_put(Store& store, std::string_view group_id, std::uint64_t seq, ByteView value);
[[nodiscard]] Result<void> transizione_delete(Store& store, std::string_view group_id, std::uint64_t seq);
// Ascending; keys whose sequence does not read are passed over.
[[nodiscard]] Result<std::vector<std::uint64_t>> transizioni_of_group(Store& store, std::string_view group_id);
// Every group with a record, once each, in key order.
[[nodiscard]] Result<std::vector<std::string>> transizioni_all(Store& store);

}  // namespace qv::store
