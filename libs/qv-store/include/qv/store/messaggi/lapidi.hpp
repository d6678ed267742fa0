#pragma once
// A message deleted for everyone keeps its row: its record becomes a tombstone that keeps who
// sent it, its shared id and its delivery context, and drops what the user wrote or attached.

#include <optional>
#include <string_view>

#include "qv/protocol/messaggi/message_body.hpp"
#include "qv/protocol/messaggi/sealed_group_message.hpp"
#include "qv/protocol/messaggi/sealed_message.hpp"

namespace qv::store {

void sealed_message_blank(protocol::SealedMessage& message);
// Unlike a one-to-one tombstone, a group tombstone keeps its edited flag.
void sealed_group_message_blank(protocol::SealedGroupMessage& message);

// Whether a message has anything to show: text beyond white space, another part (an attachment
// or a view-once part), or a structured body other than text once wrappers are looked through.
bool body_has_content(std::string_view text, bool other, const std::optional<protocol::MessageBody>& special);

}  // namespace qv::store
