#pragma once
// The group records as the rest of the client reads them: the list, a group's shown name, the
// record without its link secrets, and a group's unread count. Plain forms run under the
// engine's store mutex held by the caller; `_locked` forms take it.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "qv/client/gruppi.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {
struct Engine;
}

namespace qv::client::gruppi {

// Unread counts look no further back than this many messages.
inline constexpr std::uint64_t kNonLettiGuardati = 500;

// "gruppo" for a group not stored or whose record does not read.
[[nodiscard]] std::expected<std::string, ClientError> group_name_or_default(store::Store& store,
                                                                           std::string_view group_id);
[[nodiscard]] std::expected<std::string, ClientError> group_name_or_default_locked(Engine& engine,
                                                                                  std::string_view group_id);

}  // namespace qv::client::gruppi
