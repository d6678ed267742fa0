#pragma once
// The interface's entries that make a group, change who is in it or its rules, rename it, leave
// it, and read the groups. Every record they hand out is stripped of the link's secrets.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"
#include "qv/protocol/gruppi/member_ref.hpp"

namespace qv::client {

class Client;

// The name is kept exactly as given.
[[nodiscard]] std::expected<protocol::GroupInfo, ClientError> create_group_blocking(Client& client, std::string name);
// A new group marked as a move's destination; when the mark fails the group stays, unmarked.
[[nodiscard]] std::expected<protocol::GroupInfo, ClientError> create_moved_group(Client& client, std::string name,
                                                                           std::optional<std::uint32_t> dichiarati);
[[nodiscard]] std::expected<protocol::GroupInfo, ClientError> rename_group_blocking(Client& client, std::string_view group_id,
                                                                          std::string name);
// Devices left out do not fail it: they come as one `error` event.
[[nodiscard]] std::expected<protocol::GroupInfo, ClientError> invite_to_group_blocking(Client& client,
                                                                             std::string_view group_id,
                                                                             std::vector<std::string> usernames);
// Every device of the person the caller picked; our own entry never goes this way.
[[nodiscard]] std::expected<protocol::GroupInfo, ClientError> remove_from_group_blocking(
    Client& client, std::string_view group_id, std::vector<protocol::MemberRef> members);
[[nodiscard]] std::expected<protocol::GroupInfo, ClientError> set_group_niente_schermate(Client& client,
                                                                                        std::string_view group_id,
                                                                                        bool attivo);
// The devices of the member with that label get fresh leaves; only an administrator puts
// back someone else. No suspended-account guard: it only mends the group.
[[nodiscard]] std::expected<protocol::GroupInfo, ClientError> rimetti_dentro_blocking(Client& client, std::string_view group_id,
                                                                            std::string etichetta);
// No suspended-account guard: a user can always leave.
[[nodiscard]] std::expected<void, ClientError> leave_group_blocking(Client& client, std::string_view group_id);
// Whether the stored record holds a token that has not expired; an unknown group has none.
[[nodiscard]] std::expected<bool, ClientError> group_link_active(Client& client, std::string_view group_id);
// Incoming messages after the read mark among the group's newest 500; an unknown group has none.
[[nodiscard]] std::expected<std::uint64_t, ClientError> group_unread_count(Client& client, std::string_view group_id);
// This many of this device's KeyPackages made and published, for whoever adds us to a group;
// how many the service holds now.
[[nodiscard]] std::expected<std::uint64_t, ClientError> publish_group_key_packages(Client& client, std::uint32_t n);
// Every group that reads, newest update first.
[[nodiscard]] std::expected<std::vector<protocol::GroupInfo>, ClientError> groups(Client& client);
// One of them by id, as the list gives it; none when it is not stored or does not read.
[[nodiscard]] std::expected<std::optional<protocol::GroupInfo>, ClientError> group(Client& client,
                                                                                  std::string_view group_id);

}  // namespace qv::client
