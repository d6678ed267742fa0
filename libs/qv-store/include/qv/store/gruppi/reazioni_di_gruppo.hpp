#pragma once
// What hangs off each group besides its messages and its draft: members' reactions and poll
// votes (the member behind a blind index, in clear only inside the sealed payload) and the
// disappearing-message timer.

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qv/store/base/store.hpp"

namespace qv::store {

// An empty emoji withdraws the member's reaction.
[[nodiscard]] Result<void> group_reaction_put(Store& store, std::string_view group_id, std::string_view msg_uid,
                                std::string_view member, std::string_view emoji, std::int64_t at_ms);
// (member, emoji), oldest first; an emoji that is not UTF-8 lists as empty.
[[nodiscard]] Result<std::vector<std::pair<std::string, std::string>>> group_reactions_list(Store& store, std::string_view group_id,
                                                                              std::string_view msg_uid);
// The uids of the group's messages that hold a reaction, read without opening any.
[[nodiscard]] Result<std::set<std::string, std::less<>>> group_reacted_uids(Store& store, std::string_view group_id);
// An empty vote withdraws the member's vote.
[[nodiscard]] Result<void> group_vote_put(Store& store, std::string_view group_id, std::string_view msg_uid,
                            std::string_view member, ByteView vote, std::int64_t at_ms);
[[nodiscard]] Result<std::vector<std::pair<std::string, Bytes>>> group_votes_list(Store& store, std::string_view group_id,
                                                                    std::string_view msg_uid);

[[nodiscard]] Result<void> group_timer_put(Store& store, std::string_view group_id, std::uint32_t seconds, std::int64_t at_ms);
// 0 when the group has no timer.
[[nodiscard]] Result<std::uint32_t> group_timer_get(Store& store, std::string_view group_id);

}  // namespace qv::store
