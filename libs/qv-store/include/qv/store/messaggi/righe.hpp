#pragma once
// One-to-one message rows: what a read hands out, the guarded state changes of one row, the
// state changes of many rows at once, and the read-only questions about one conversation.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/chiamate/fine_chiamata.hpp"
#include "qv/protocol/messaggi/contact.hpp"
#include "qv/protocol/messaggi/sealed_group_message.hpp"
#include "qv/protocol/messaggi/sealed_message.hpp"
#include "qv/store/gruppi/messaggi_di_gruppo.hpp"
#include "qv/store/base/store.hpp"

namespace qv::store {

inline constexpr std::string_view kConsegnato = "consegnato";
inline constexpr std::string_view kNonAperto = "non_aperto";
inline constexpr std::string_view kRicevuto = "ricevuto";
inline constexpr std::string_view kDiSistema = "di_sistema";
inline constexpr std::string_view kRigaDiChiamata = "riga_di_chiamata";
inline constexpr std::string_view kChiamataDoppia = "chiamata_doppia";

struct StoredMessage {
  std::int64_t id = 0;
  bool outgoing = false;
  std::int64_t at_ms = 0;
  std::string state;
  std::optional<std::int64_t> expires_at;
  protocol::SealedMessage message;
  std::optional<protocol::FineChiamataLocale> chiamata;
  // Only for a group message found by the search over every conversation; its record is then
  // told in the fields of a one-to-one record, the sender as `peer`.
  std::optional<std::string> group_id;

  bool operator==(const StoredMessage&) const = default;
};

// A call-end row: not deleted nor forwarded, and a valid call end in its (unwrapped) text body.
bool is_valid_call_end(const protocol::SealedMessage& message);

// None for a missing row or an erased conversation; a row that does not open is an error.
[[nodiscard]] Result<std::optional<StoredMessage>> get_message(Store& store, std::int64_t riga);
// A duplicate call row never leaves its state this way.
[[nodiscard]] Result<void> set_message_state_unless(Store& store, std::int64_t riga, std::string_view state);
[[nodiscard]] Result<bool> set_state_if_sending(Store& store, std::int64_t riga, std::string_view state);
[[nodiscard]] Result<bool> requeue_sent_message(Store& store, std::int64_t riga);
[[nodiscard]] Result<void> mark_call_row_duplicate(Store& store, std::int64_t riga);

// Which rows of a conversation an operation looks at.
enum class Direzione : std::uint8_t { SoloUscenti, SoloEntranti, Entrambe };

// Deletes the hidden repeats ("chiamata_doppia") of the call of this conversation; rows that
// do not open are passed over.
[[nodiscard]] Result<void> delete_duplicate_call_rows(Store& store, std::string_view address_text, const Key32& key,
                                        std::string_view call_id);

// Deletion for everyone: the row keeps its place, its content goes (and its media to the
// orphan queue). An incoming request never erases a call row. The row's id, none when no row
// of that direction has the uid.
[[nodiscard]] Result<std::optional<std::int64_t>> erase_message_by_uid(Store& store, const protocol::IdentityAddress& peer,
                                                         std::string_view uid, Direzione direzione);

// Whether the newest row with this uid is a call-end row.
[[nodiscard]] Result<bool> find_call_end_by_uid(Store& store, const protocol::IdentityAddress& peer, std::string_view uid);
// From the rows, or once they are gone from the contact's flags; false without a key.
[[nodiscard]] Result<bool> peer_has_written(Store& store, const protocol::IdentityAddress& peer);
[[nodiscard]] Result<bool> has_written_to_peer(Store& store, const protocol::IdentityAddress& peer);
// The same for a contact already read: its flag is not read again.
[[nodiscard]] Result<bool> has_written_to_peer(Store& store, const protocol::Contact& contact);
// Looks only at the 500 incoming rows written last.
[[nodiscard]] Result<bool> has_recent_incoming_uid(Store& store, const protocol::IdentityAddress& peer, std::string_view uid);

// Pending rows of both tables whose message has this uid become "non_inviato".
[[nodiscard]] Result<std::uint64_t> mark_pending_unsent(Store& store, std::string_view uid);
// Queued outgoing rows with a copy out become "inviato", only while the outbox is empty.
[[nodiscard]] Result<std::uint64_t> settle_queued_rows(Store& store);
// The counterpart could not open what reached it around `quando_ms`: outgoing rows from five
// minutes before up to that time become "non_aperto".
[[nodiscard]] Result<std::uint64_t> mark_not_opened(Store& store, const protocol::IdentityAddress& peer, std::uint64_t quando_ms);

[[nodiscard]] Result<std::int64_t> count_unread(Store& store, const protocol::IdentityAddress& peer, bool with_call_register);
// Newest first; the query and the bodies are compared lower-cased; call-end rows never match.
[[nodiscard]] Result<std::vector<StoredMessage>> search_conversation(Store& store, const protocol::IdentityAddress& peer,
                                                       std::string_view query, std::uint64_t limit);
struct PageCursor {
  std::int64_t at_ms;
  std::int64_t id;
};
// The page of rows just older than the cursor (the newest when none), oldest first; duplicate
// call rows never show, rows of the call register only when asked for.
[[nodiscard]] Result<std::vector<StoredMessage>> conversation_page(Store& store, const protocol::IdentityAddress& peer,
                                                     std::optional<PageCursor> cursor, std::uint64_t page_size,
                                                     bool include_call_rows);

// One row of the conversation as its pages show it: none when it is not among them, or does not
// open.
[[nodiscard]] Result<std::optional<StoredMessage>> conversation_row(Store& store, const protocol::IdentityAddress& peer,
                                                                    std::int64_t riga, bool include_call_rows);

// The six columns that every query of `messages` and `group_messages` selects, in this order.
struct MessageRow {
  std::int64_t id = 0;
  // Non-zero for a message the user sent.
  std::int64_t outgoing = 0;
  // `sealed_body` of a one-to-one row, `sealed` of a group row.
  Bytes sealed;
  std::int64_t at_ms = 0;
  std::string state;
  std::optional<std::int64_t> expires_at;
};

// The six columns from column `first` on; the first one of another type fails the read.
[[nodiscard]] Result<MessageRow> read_message_row(const Statement& row, int first = 0);
class BlobKeys;

// Opened under the conversation key; a valid call end carries its call-log entry.
[[nodiscard]] Result<StoredMessage> open_peer_message_row(const Key32& key, const MessageRow& row);
[[nodiscard]] Result<StoredMessage> open_peer_message_row(const BlobKeys& keys, const MessageRow& row);
[[nodiscard]] Result<GroupMessageRecord<protocol::SealedGroupMessage>> open_message_row(const Key32& key, std::string_view group_id,
                                                                         const MessageRow& row);

}  // namespace qv::store
