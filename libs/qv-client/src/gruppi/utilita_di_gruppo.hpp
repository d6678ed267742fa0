#pragma once
// The group record outside the membership machinery: the user's view settings and the
// disappearing timer, the pending-invitation mark, the stored image, whether a group is unknown
// here, and how many people and archives a member list holds.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/gruppi.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {
struct Engine;
}

namespace qv::client::gruppi {

[[nodiscard]] std::expected<void, ClientError> apply_group_state(Engine& engine, std::string_view group_id,
                                                                 const GroupStatePatch& patch, std::uint64_t now_ms);
// Sending into a group answers its pending invitation.
[[nodiscard]] std::expected<void, ClientError> update_group_info_locked(Engine& engine, std::string_view group_id);
[[nodiscard]] std::expected<std::optional<protocol::AttachmentRef>, ClientError> group_image_of_record(
    store::Store& store, std::string_view group_id);
// A store that cannot answer counts as holding a record.
bool group_has_no_record(Engine& engine, ByteView group_id);
std::uint32_t distinct_member_count(const std::vector<protocol::MemberRef>& members);

}  // namespace qv::client::gruppi
