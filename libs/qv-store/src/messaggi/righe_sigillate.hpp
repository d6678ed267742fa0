#pragma once
// What the operations on one-to-one rows share: opening a row's record under its conversation
// key, the call end inside a record, and turning a row of the six message columns into a
// StoredMessage.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/json.hpp"
#include "base/indice_del_pari.hpp"
#include "base/interi.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/messaggi/arrivi_da_annunciare.hpp"
#include "qv/store/messaggi/righe.hpp"
#include "qv/store/base/sealed_blob.hpp"

namespace qv::store::detail {

// The six columns of a message row, in the order message_from_row reads them.
inline constexpr std::string_view kRowColumns =
    "SELECT id, outgoing, sealed_body, at_ms, state, expires_at FROM messages";

// A one-to-one row's id, its conversation's index and one sealed column, in that order.
struct RigaDellaConversazione {
  std::int64_t id = 0;
  std::optional<IndiceCieco> peer_idx;
  Bytes sealed;
};
[[nodiscard]] Result<std::vector<RigaDellaConversazione>> conversation_rows(Store& store, std::string_view sql);

// The mark of a one-to-one row whose event is still owed, sealed under its conversation's key.
Bytes seal_owed_announcement(Store& store, const Key32& key, const AnnuncioDovuto& dovuto);

// A conversation that has a key: only such a conversation has readable rows.
struct Conversazione {
  std::string address;
  IndiceCieco peer_idx;
  SecretKey32 key;
};

[[nodiscard]] Result<std::optional<Conversazione>> conversation_of(Store& store, const protocol::IdentityAddress& peer);

// CannotOpen when the blob does not open, Serialization when the record does not parse.
template <typename T>
[[nodiscard]] Result<T> open_record(const BlobKeys& keys, ByteView sealed) {
  QV_TRY(auto plain, open_sealed_blob(keys, sealed));
  auto record = protocol::json::from_json<T>(as_text(plain));
  if (!record) return std::unexpected(StoreError::serialization(record.error().text()));
  return std::move(*record);
}
template <typename T>
[[nodiscard]] Result<T> open_record(const Key32& key, ByteView sealed) {
  return open_record<T>(BlobKeys(key), sealed);
}

// The record when it opens and parses; none otherwise.
template <typename T>
std::optional<T> try_open(const Key32& key, ByteView sealed) {
  auto record = open_record<T>(key, sealed);
  if (!record) return std::nullopt;
  return std::move(*record);
}

// The call end in the text body under any number of "sync" wrappers, valid or not.
const protocol::FineChiamata* call_end_in(const std::optional<protocol::MessageBody>& speciale);
inline const protocol::FineChiamata* call_end_of(const protocol::SealedMessage& message) {
  return call_end_in(message.speciale);
}

// A row read with kRowColumns (or any statement with those six columns first), opened under
// the conversation key; a call-end row carries its call entry.
[[nodiscard]] Result<StoredMessage> message_from_row(const Statement& row, const BlobKeys& keys);
// The same into a message made by the caller, which stays half-filled on an error.
[[nodiscard]] Result<void> read_peer_message(const Statement& row, const BlobKeys& keys, StoredMessage& out);
// As read_peer_message, but a row whose record does not open or parse is logged and gives
// false: one damaged row costs only itself wherever rows are shown.
[[nodiscard]] Result<bool> read_shown_message(const Statement& row, const BlobKeys& keys, StoredMessage& out);
[[nodiscard]] Result<std::optional<StoredMessage>> shown_message_from_row(const Statement& row, const BlobKeys& keys);
// The record and its call entry, into a message whose columns are already set.
[[nodiscard]] Result<void> open_peer_record(StoredMessage& out, const BlobKeys& keys, ByteView sealed);
[[nodiscard]] inline Result<StoredMessage> message_from_row(const Statement& row, const Key32& key) {
  return message_from_row(row, BlobKeys(key));
}

// The conversation keys a running search has looked up, by peer_idx; none for a conversation
// without one. Its rows come from one read of the store, in which no key changes.
using SearchKeys = std::map<std::optional<IndiceCieco>, std::optional<SecretKey32>>;

// The row a search stands on (the six columns, then peer_idx) when its lower-cased body holds
// the query; none for rows of erased conversations, call ends and rows that do not open or parse.
[[nodiscard]] Result<std::optional<StoredMessage>> search_hit(Store& store, const Statement& row, std::string_view lowered,
                                                              SearchKeys& keys);

Bytes seal_message(Store& store, const Key32& key, const protocol::SealedMessage& message);

}  // namespace qv::store::detail
