#pragma once
// Timed attachments past their time: the message stays, expired, without its attachment or
// text, and the blob it named waits for the orphan check and, when it was ours, for its
// deletion at the service.

#include <cstddef>
#include <cstdint>

#include "qv/store/base/store.hpp"

namespace qv::store {

// Each due record in a transaction of its own, so that what expired stays expired whatever
// happens next. The number of records expired.
[[nodiscard]] Result<std::size_t> expire_timed_attachments(Store& store, std::uint64_t now_ms);

}  // namespace qv::store
