#pragma once
// What entering a group through its link rests on: the hourly limit of entries, the link of a
// device that no longer administers the group dropped, an entry recorded, and the message for a
// requester whose app is too old. The link's fields are written straight to the stored record,
// since the usual save puts the stored ones back.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"

namespace qv::client {
struct Engine;
}

namespace qv::client::gruppi {

// How long an entry through the link counts against the limit.
inline constexpr std::uint64_t kFinestraDegliIngressiMs = 3'600'000;
// From this many different people in the window on, new ones wait.
inline constexpr std::size_t kIngressiPerOra = 10;

enum class LimiteDelLink : std::uint8_t { chiuso = 0, passa = 1, pieno = 2 };

// Closed without an expiry or once it is reached; with no entries and no `chi` it tests the
// expiry alone. Someone already let in within the hour may come again.
LimiteDelLink link_hourly_limit(std::optional<std::uint64_t> link_scade_ms,
                                const std::vector<protocol::IngressoDalLink>& ingressi, std::string_view chi,
                                std::uint64_t now_ms);
// The automatic message for a requester who must update; the name cut to 40 characters.
std::string link_update_notice_text(std::string_view group_name);

// Reads, changes and writes back the stored record within one hold of the store mutex; false
// when no record reads.
[[nodiscard]] std::expected<bool, ClientError> rewrite_stored_group(
    Engine& engine, std::string_view group_id, const std::function<void(protocol::GroupInfo&)>& change);

// True while this device administers the group; otherwise the link and its lists are dropped
// here (false, also for a group not stored).
[[nodiscard]] std::expected<bool, ClientError> ritira_link_gruppo(Engine& engine, const std::string& group_id);
// The entry appended, entries older than the window dropped, and the person's kept requests
// removed; none for a group not stored.
[[nodiscard]] std::expected<std::optional<protocol::GroupInfo>, ClientError> record_link_ingresso(
    Engine& engine, const std::string& group_id, const std::string& chi, std::uint64_t now_ms);

}  // namespace qv::client::gruppi
