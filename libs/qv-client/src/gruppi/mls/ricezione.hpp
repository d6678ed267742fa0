#pragma once
// Received group messages. A commit the library accepts is always merged, so that every member
// stays at one epoch; what it did against the group's rights is recorded in the handle, and a
// non-administrator's rewrite of those rights does not take effect here.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "gruppi/mls/corpo.hpp"
#include "gruppi/mls/errore.hpp"
#include "gruppi/mls/gruppo.hpp"
#include "gruppi/mls/partecipante.hpp"
#include "qv/protocol/gruppi/member_ref.hpp"

namespace qv::client::gruppi::mls {

struct ApplicationReceived {
  protocol::MemberRef sender;
  Bytes plaintext;
};

// None: a commit, merged, or content that carries nothing for the caller.
[[nodiscard]] std::expected<std::optional<ApplicationReceived>, GroupLayerError> process_mls_message(
    GroupHandle& group, Participant& participant, ByteView message);

struct OpenedGroupMessage {
  // View-once and timed attachments folded into `attachment`.
  GroupBody body;
  protocol::MemberRef sender;
};

[[nodiscard]] std::expected<std::optional<OpenedGroupMessage>, GroupLayerError> open_group_message(
    GroupHandle& group, Participant& participant, ByteView message);
[[nodiscard]] std::expected<void, GroupLayerError> check_archive_recipients(
    const GroupHandle& group, const std::vector<std::string>& archive_recipients);
// The same over the labels of the tree's archive members, each as often as it appears there.
[[nodiscard]] std::expected<void, GroupLayerError> check_archive_recipients(
    const std::vector<std::string>& tree_archives, const std::vector<std::string>& archive_recipients);
GroupBody fold_protected_attachment(GroupBody body);

}  // namespace qv::client::gruppi::mls
