#pragma once
// Who is typing in which group, as the members' notices tell it: the interface is told when a
// member starts or stops, and a message from the member ends its typing.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "qv/client/errore/client_error.hpp"
#include "qv/client/eventi/eventi.hpp"
#include "qv/protocol/gruppi/member_ref.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {
struct Engine;
}

namespace qv::client::gruppi {

// A notice dated further back than this is stale.
inline constexpr std::uint64_t kTypingNoticeMaxAgeMs = 30'000;
// A message ends a typing state aloud only this soon after it was set.
inline constexpr std::uint64_t kTypingEndWindowMs = 8'000;

// The caller holds the store mutex.
[[nodiscard]] std::expected<std::optional<eventi::GroupTyping>, ClientError> typing_notice_received(
    Engine& engine, store::Store& store, std::string_view group_id, const protocol::MemberRef& sender,
    std::string_view label, std::uint64_t quando_ms, bool attiva);
// A message of ours went to the group: one more in its writing state.
void note_group_message_sent(Engine& engine, const std::string& group_id);
std::optional<eventi::GroupTyping> typing_ended_by_message(Engine& engine, std::string_view group_id,
                                                           std::string_view label);

}  // namespace qv::client::gruppi
