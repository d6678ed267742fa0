#pragma once
// The stored record of a new group message, built from what the group layer hands in: a timed
// attachment kept only while it is still available, a view-once attachment moved aside, the
// tombstone form for a deleted message of an archive. Then the row insert.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/protocol/messaggi/sealed_group_message.hpp"
#include "qv/store/gruppi/messaggi_di_gruppo.hpp"

namespace qv::store {

struct NewGroupMessage {
  std::string group_id;
  std::string sender;
  std::string body;
  std::string uid;
  std::optional<protocol::AttachmentRef> attachment;
  std::optional<std::string> reply_to;
  std::optional<protocol::Sondaggio> sondaggio;
  std::vector<std::string> archive_recipients;
  bool forwarded = false;
  std::string state;
  std::uint64_t at_ms = 0;
  bool outgoing = false;
  // A notice of the group's in place of a message.
  std::optional<protocol::AvvisoDiGruppo> avviso;
  // A received message whose event is still owed to the interface, marked by the insert itself.
  bool da_annunciare = false;
};

// A timed attachment lasts at most this long after its message.
inline constexpr std::uint64_t kMaxTimedAttachmentMs = 608'400'000;

// What the register of pending view-once views and the notes of timed attachments do around
// an insert; an empty one is not called.
struct GroupInsertRegisters {
  // The openings other devices reported before the message arrived; may lower `rimaste`.
  std::function<Result<std::vector<std::string>>(Store&, std::string_view group_id, std::string_view uid,
                                                 protocol::AVista&, const std::optional<protocol::AttachmentRef>&)>
      take_views;
  std::function<Result<void>(Store&, std::string_view group_id, std::string_view uid)> drop_views;
  std::function<Result<void>(Store&, std::string_view group_id, std::int64_t id, const std::optional<protocol::ATempo>&,
                             std::optional<std::string_view> attachment_id, bool outgoing)>
      note_timed;
};

// The record as stored, before the views of other devices are applied; `now_ms` decides whether
// a timed attachment is still available.
protocol::SealedGroupMessage group_message_record(const NewGroupMessage& message,
                                                  std::optional<protocol::MessageBody> speciale, bool deleted,
                                                  bool edited, std::uint64_t now_ms);

// Builds the record, seals and inserts it; `now_ms` is the caller's (server-corrected) clock.
// Only the archive import passes `deleted` or `edited`. An error after the row was written
// leaves it to the caller's transaction.
[[nodiscard]] Result<std::int64_t> group_message_insert(Store& store, const NewGroupMessage& message,
                                          std::optional<protocol::MessageBody> speciale, bool deleted, bool edited,
                                          std::uint64_t now_ms, const GroupInsertRegisters& registers = {});

}  // namespace qv::store
