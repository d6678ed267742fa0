#pragma once
// When the account detached this device, kept in meta "staccato_v1" as milliseconds since
// the epoch, eight bytes big-endian.

#include <cstdint>
#include <optional>

#include "qv/store/base/store.hpp"

namespace qv::store {

inline constexpr std::string_view kMetaStaccato = "staccato_v1";

// None when nothing is recorded or the value is not eight bytes.
[[nodiscard]] Result<std::optional<std::uint64_t>> staccato_get(Store& store);

}  // namespace qv::store
