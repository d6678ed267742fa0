#pragma once
// The group records as the rest of the client reads them: the list, a group's shown name, the
// record without its link secrets, and a group's unread count. Plain forms run under the
// engine's store mutex held by the caller; `_locked` forms take it.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {
struct Engine;
}

namespace qv::client::gruppi {

// Unread counts look no further back than this many messages.
inline constexpr std::uint64_t kNonLettiGuardati = 500;

// Newest update first, each with its timer in `termine`; a record that does not read is left out.
[[nodiscard]] std::expected<std::vector<protocol::GroupInfo>, ClientError> groups_list(store::Store& store);
[[nodiscard]] std::expected<std::vector<protocol::GroupInfo>, ClientError> groups_list_locked(Engine& engine);
// "gruppo" for a group not stored or whose record does not read.
[[nodiscard]] std::expected<std::string, ClientError> group_name_or_default(store::Store& store,
                                                                           std::string_view group_id);
[[nodiscard]] std::expected<std::string, ClientError> group_name_or_default_locked(Engine& engine,
                                                                                  std::string_view group_id);
// Every record that leaves the core goes through this: the link's tokens and lists stay here.
protocol::GroupInfo group_info_strip_link(protocol::GroupInfo group);
// The names the members are shown by, as a record leaving the core carries them: a contact's
// nickname, else the name its profile gave us; our own profile's name for our own devices; else
// the name the member's leaf carries. The stored record keeps the leaves as they came.
[[nodiscard]] std::expected<protocol::GroupInfo, ClientError> group_info_with_member_names(store::Store& store,
                                                                                          protocol::GroupInfo group);
// We were removed, or left from another of our devices; a record that does not load says neither.
bool group_left_here(Engine& engine, std::string_view group_id);
[[nodiscard]] std::expected<std::uint64_t, ClientError> group_unread_count(Engine& engine, std::string_view group_id);

}  // namespace qv::client::gruppi
