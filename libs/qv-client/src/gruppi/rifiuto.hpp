#pragma once
// A group that came as an invitation, refused: forgotten here, its MLS state, its rows and the
// local files nothing else refers to. Nothing is sent to the group. Refused with its inviter
// blocked: the inviter is made a contact first when it is not one, under the account key the
// log vouches for where it can, never blocked when none of its leaves is confirmed.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/gruppi.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/bytes.hpp"

namespace qv::client {
struct Engine;
}

namespace qv::client::gruppi {

class MlsParticipant;

// What the group's stored messages and its image refer to; empty without a media folder.
std::vector<std::string> group_attachment_ids(Engine& engine, std::string_view group_id);
void forget_orphan_attachments(Engine& engine, std::vector<std::string> ids);
// The group's MLS state forgotten and the participant saved when there was any.
[[nodiscard]] std::expected<void, ClientError> forget_mls_group(Engine& engine, MlsParticipant& participant,
                                                                ByteView id);
// The group's record, rows and keys erased here, then the files nothing refers to any more.
[[nodiscard]] std::expected<void, ClientError> forget_group_rows(Engine& engine, std::string_view group_id);

}  // namespace qv::client::gruppi
