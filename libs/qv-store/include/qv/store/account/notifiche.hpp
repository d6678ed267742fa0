#pragma once
// Notices waiting to go to the user's other devices, and the read-receipt settings: a global one
// and per-conversation overrides that win over it.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "qv/protocol/messaggi/message_body.hpp"
#include "qv/store/base/store.hpp"

namespace qv::store {

// Oldest first; an absent or unreadable queue is empty.
[[nodiscard]] Result<std::vector<protocol::MessageBody>> stati_per_i_miei_get(Store& store);
[[nodiscard]] Result<void> stati_per_i_miei_push(Store& store, const protocol::MessageBody& notice);
// Removes the first n notices, the whole key when none would remain.
[[nodiscard]] Result<void> stati_per_i_miei_drop_front(Store& store, std::size_t n);

[[nodiscard]] Result<bool> conferme_di_lettura_get(Store& store);

enum class ConfermaLettura : std::uint8_t { Unset, Off, On };
[[nodiscard]] Result<ConfermaLettura> conferme_lettura_peer_get(Store& store, std::string_view address_text);
// The conversation's own setting, else the account's; a failing read counts as off.
bool read_receipts_on(Store& store, std::string_view address_text);
std::string conferme_lettura_group_key(const Store& store, std::string_view group_id);

}  // namespace qv::store
