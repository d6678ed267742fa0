/*
 * Reads, restates, searches and erases the stored rows of one-to-one messages, and restates those
 * of group messages. A body lies sealed under its conversation's key, while id, direction, time
 * and state are plain columns: SQL selects by the columns, and what is inside the body, such as a
 * uid or a call id, is compared here after opening. Most functions first turn the peer into
 * address, blind index and key, and a missing key counts as no conversation, not as an error.
 * Lists shown to the user pass over rows that do not open, while database errors still stop them.
 * Call records may be stored twice, and the spare copy carries a state that pages leave out.
 */
#include "qv/store/messaggi/righe.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "qv/protocol/messaggi/sealed_group_message.hpp"
#include "qv/protocol/comune/testo_unicode.hpp"
#include "qv/store/base/log.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/messaggi/cronologia.hpp"
#include "qv/store/messaggi/lapidi.hpp"
#include "qv/store/allegati/orfani.hpp"
#include "qv/store/allegati/riferimenti.hpp"
#include "qv/store/messaggi/senza_frame.hpp"
#include "messaggi/righe_sigillate.hpp"

namespace qv::store {

namespace {

// On the path of a new contact's first message: prepared ahead when a session starts.
const SqlAnticipata kUidPiuRecente{
    "SELECT MAX(id) FROM messages WHERE uid_idx = ?1 AND outgoing = 0 AND +peer_idx = ?2"};
// The inner LIMIT stops the scan after ?3 rows, so the count costs one window at most, however
// long the conversation is. The window runs by id, the order of insertion, not by at_ms.
const SqlAnticipata kUidNellaFinestra{
    "SELECT COUNT(*) FROM (SELECT 1 FROM messages WHERE peer_idx = ?1 AND outgoing = 0 AND id >= ?2 LIMIT ?3)"};

// Runs one writing statement, its arguments bound in order from ?1, and gives the number of rows
// it touched. The count belongs to the connection's latest write, so it is read straight after the
// run. An UPDATE counts the rows its WHERE matched, even where the new value equals the old.
Result<std::int64_t> changed_by(Store& store, std::string_view sql, auto&&... args) {
  QV_TRY(auto stmt, store.connection().prepare(sql));
  stmt.bind_all(args...);
  QV_TRY_VOID(stmt.run());
  return store.connection().changes();
}

// A one-to-one row names its conversation by peer_idx, a group row by its group id.
struct PendingRow {
  std::int64_t id;
  std::optional<IndiceCieco> peer_idx;
  std::string group_id;
  Bytes sealed;
};

// The SQL must take the two pending states as ?1 and ?2 and select id, owner and sealed body in
// that order; of_group says how to read the owner column. The rows are gathered before returning,
// so the caller's updates do not run under a SELECT still being stepped on the same table.
Result<std::vector<PendingRow>> pending_rows(Store& store, std::string_view sql, bool of_group) {
  QV_TRY(auto stmt, store.connection().prepare(sql));
  stmt.bind_all(kInCoda, kInInvio);
  return stmt.collect([of_group](const Statement& row) -> Result<PendingRow> {
    PendingRow r;
    QV_TRY(r.id, row.i64(0));
    if (of_group) {
      QV_TRY(r.group_id, row.text(1));
    } else {
      r.peer_idx = indice_cieco_at(row, 1);
    }
    QV_TRY(r.sealed, row.blob(2));
    return r;
  });
}

struct IdAndBlob {
  std::int64_t id;
  Bytes sealed;
};

// The caller prepares and binds the statement, which must select the id first and the sealed body
// second.
Result<std::vector<IdAndBlob>> ids_and_blobs(Statement& stmt) {
  return stmt.collect([](const Statement& row) -> Result<IdAndBlob> {
    IdAndBlob r;
    QV_TRY(r.id, row.i64(0));
    QV_TRY(r.sealed, row.blob(1));
    return r;
  });
}

// Without a cursor, and with the cursor's time given once so that SQLite reads the index from
// the cursor on instead of walking the whole conversation.
constexpr std::string_view kPageSql[2][2] = {
    {"SELECT id, outgoing, sealed_body, at_ms, state, expires_at FROM messages WHERE peer_idx = ?1 AND state != ?2"
     " AND id NOT IN (SELECT id FROM registro_chiamate) ORDER BY at_ms DESC, id DESC LIMIT ?3",
     "SELECT id, outgoing, sealed_body, at_ms, state, expires_at FROM messages WHERE peer_idx = ?1 AND state != ?2"
     " AND id NOT IN (SELECT id FROM registro_chiamate) AND (at_ms < ?4 OR (at_ms = ?4 AND id < ?5))"
     " ORDER BY at_ms DESC, id DESC LIMIT ?3"},
    {"SELECT id, outgoing, sealed_body, at_ms, state, expires_at FROM messages WHERE peer_idx = ?1 AND state != ?2"
     " ORDER BY at_ms DESC, id DESC LIMIT ?3",
     "SELECT id, outgoing, sealed_body, at_ms, state, expires_at FROM messages WHERE peer_idx = ?1 AND state != ?2"
     " AND (at_ms < ?4 OR (at_ms = ?4 AND id < ?5)) ORDER BY at_ms DESC, id DESC LIMIT ?3"},
};

// Kept by the schema's triggers: the call register's rows counted or left out.
constexpr std::string_view kUnreadSql[2] = {
    "SELECT COALESCE((SELECT fuori_registro FROM non_letti WHERE peer_idx = ?1), 0)",
    "SELECT COALESCE((SELECT tutti FROM non_letti WHERE peer_idx = ?1), 0)",
};

constexpr std::string_view kWrittenSql[2] = {
    "SELECT EXISTS(SELECT 1 FROM messages WHERE peer_idx = ?1 AND outgoing = 0)",
    "SELECT EXISTS(SELECT 1 FROM messages WHERE peer_idx = ?1 AND outgoing = 1)",
};

// EXISTS yields one row either way, holding 0 or 1, so a missing row is an error and not a "no".
// Needs the blind index alone, no key.
Result<bool> has_rows(Store& store, const IndiceCieco& peer_idx, bool outgoing) {
  QV_TRY(auto stmt, store.connection().prepare(kWrittenSql[outgoing ? 1 : 0]));
  stmt.bind(1, peer_idx);
  QV_TRY_VOID(stmt.require_row());
  QV_TRY(auto exists, stmt.i64(0));
  return exists != 0;
}

// The contact's flag keeps the answer after the messages themselves were deleted.
Result<bool> has_written(Store& store, const protocol::IdentityAddress& peer, bool outgoing) {
  // The key comes first: without one the answer is false, even if the contact's flag is set.
  QV_TRY(auto c, detail::conversation_of(store, peer));
  if (!c) return false;
  QV_TRY(bool rows, has_rows(store, c->peer_idx, outgoing));
  if (rows) return true;
  // Reached when no row is left in this direction; the contact is not read otherwise.
  QV_TRY(auto contact, get_contact(store, c->address));
  if (!contact) return false;
  return outgoing ? contact->gli_avevo_scritto : contact->mi_aveva_scritto;
}
}  // namespace

namespace detail {

// Finds the call end inside a body, going through as many Sync wrappers as there are: a Sync
// holding a Sync holding a Text with `chiamata` gives that call end. The pointer leads into the
// argument and lives no longer than it does. Null means no body, another kind of body, or a text
// without a call.
const protocol::FineChiamata* call_end_in(const std::optional<protocol::MessageBody>& speciale) {
  if (!speciale) return nullptr;
  const protocol::MessageBody* body = &*speciale;
  while (auto* sync = std::get_if<protocol::MessageBody::Sync>(&body->value)) body = &*sync->inner;
  auto* text = std::get_if<protocol::MessageBody::Text>(&body->value);
  if (!text || !text->chiamata) return nullptr;
  return &*text->chiamata;
}

// `out.outgoing` must be set before this call, because the call's log entry is worked out from the
// side that wrote the row. `chiamata` is filled for valid call ends and otherwise left as it was.
Result<void> open_peer_record(StoredMessage& out, const BlobKeys& keys, ByteView sealed) {
  QV_TRY(out.message, open_record<protocol::SealedMessage>(keys, sealed));
  if (is_valid_call_end(out.message))
    out.chiamata = protocol::fine_chiamata_for_log(*call_end_of(out.message), out.outgoing);
  return {};
}

// A page holds many rows: the blob is opened where SQLite holds it, not copied first.
Result<void> read_peer_message(const Statement& row, const BlobKeys& keys, StoredMessage& out) {
  QV_TRY(out.id, row.i64(0));
  QV_TRY(auto outgoing, row.i64(1));
  out.outgoing = outgoing != 0;
  // A view into SQLite's own memory, good until the statement steps or resets; nothing here may
  // keep it beyond the opening below.
  QV_TRY(auto sealed, row.blob_view(2));
  QV_TRY(out.at_ms, row.i64(3));
  QV_TRY(out.state, row.text(4));
  QV_TRY(out.expires_at, row.opt_i64(5));
  // Opening comes last on purpose: when it fails, id and at_ms are already in `out`.
  // read_shown_message logs that id, and conversation_page moves its cursor past the row with
  // both.
  return open_peer_record(out, keys, sealed);
}

Result<StoredMessage> message_from_row(const Statement& row, const BlobKeys& keys) {
  StoredMessage out;
  QV_TRY_VOID(read_peer_message(row, keys, out));
  return out;
}

// True means `out` is complete, false that the row is to be passed over and `out` is only partly
// filled. Just the two errors that concern this one blob, not opening and not parsing, are turned
// into false; the rest, such as a failing database, go up to the caller.
Result<bool> read_shown_message(const Statement& row, const BlobKeys& keys, StoredMessage& out) {
  auto read = read_peer_message(row, keys, out);
  if (read) return true;
  const auto kind = read.error().kind;
  if (kind != StoreError::Kind::CannotOpen && kind != StoreError::Kind::Serialization) {
    return std::unexpected(std::move(read.error()));
  }
  log_event({"warn", "qv_store::store::messaggi", fmt::format("riga {} illeggibile: saltata", out.id), read.error().text()});
  return false;
}

// For a single row: an unreadable one comes back empty, the same as an absent one, after the
// warning is logged.
Result<std::optional<StoredMessage>> shown_message_from_row(const Statement& row, const BlobKeys& keys) {
  using Out = std::optional<StoredMessage>;
  StoredMessage out;
  QV_TRY(bool readable, read_shown_message(row, keys, out));
  if (!readable) return Out{};
  return Out(std::move(out));
}

// Gathers what the other functions need to reach a peer's rows: address text, blind index and key.
// It creates nothing; without a stored key for the peer the result is empty.
Result<std::optional<Conversazione>> conversation_of(Store& store, const protocol::IdentityAddress& peer) {
  using Out = std::optional<Conversazione>;
  auto address = protocol::address_to_text(peer);
  QV_TRY(auto key, scope_key_get(store, KeyScope::peer(address)));
  if (!key) return Out{};
  // Worked out before `address` is moved into the result on the next line.
  auto peer_idx = peer_idx_of(store, address);
  return Out(Conversazione{std::move(address), std::move(peer_idx), std::move(*key)});
}

// The SQL is run without parameters and must select id, peer_idx and sealed body in that order.
// The whole result is held in memory, so the caller may write to the table while going through it.
Result<std::vector<RigaDellaConversazione>> conversation_rows(Store& store, std::string_view sql) {
  QV_TRY(auto stmt, store.connection().prepare(sql));
  return stmt.collect([](const Statement& row) -> Result<RigaDellaConversazione> {
    RigaDellaConversazione r;
    QV_TRY(r.id, row.i64(0));
    r.peer_idx = indice_cieco_at(row, 1);
    QV_TRY(r.sealed, row.blob(2));
    return r;
  });
}

// Writes the body as JSON and seals it under the conversation's key with the store's randomness.
// The JSON text is a temporary that lives to the end of the full expression, long enough for
// seal_blob to read it.
Bytes seal_message(Store& store, const Key32& key, const protocol::SealedMessage& message) {
  return seal_blob(store.blob_keys(key), as_bytes(protocol::json::to_json(message)), store.random());
}

}  // namespace detail

// Reads six neighbouring columns starting at `first`, so the same reader serves a wider SELECT:
// with `first` at 2, the id is column 2 and expires_at column 7. The order must be id, outgoing,
// body, time, state, expiry. The body stays sealed; open_peer_message_row or open_message_row
// opens it later.
Result<MessageRow> read_message_row(const Statement& row, int first) {
  MessageRow out;
  QV_TRY(out.id, row.i64(first));
  QV_TRY(out.outgoing, row.i64(first + 1));
  QV_TRY(out.sealed, row.blob(first + 2));
  QV_TRY(out.at_ms, row.i64(first + 3));
  QV_TRY(out.state, row.text(first + 4));
  QV_TRY(out.expires_at, row.opt_i64(first + 5));
  return out;
}

// Derives the blob keys for this one row. A caller with several rows of one conversation can build
// them once and use the overload below.
Result<StoredMessage> open_peer_message_row(const Key32& key, const MessageRow& row) {
  return open_peer_message_row(BlobKeys(key), row);
}

Result<StoredMessage> open_peer_message_row(const BlobKeys& keys, const MessageRow& row) {
  StoredMessage out;
  out.id = row.id;
  out.outgoing = row.outgoing != 0;
  out.at_ms = row.at_ms;
  out.state = row.state;
  out.expires_at = row.expires_at;
  // Comes after `outgoing` is set above, since the call entry depends on it. Unlike the paged
  // reading, a blob that does not open is an error here.
  QV_TRY_VOID(detail::open_peer_record(out, keys, row.sealed));
  return out;
}

// The group id comes from the caller, as MessageRow does not carry it. No call entry is worked out
// for group rows.
Result<GroupMessageRecord<protocol::SealedGroupMessage>> open_message_row(const Key32& key, std::string_view group_id,
                                                                         const MessageRow& row) {
  GroupMessageRecord<protocol::SealedGroupMessage> out;
  out.row = {row.id, std::string(group_id), row.outgoing != 0, row.at_ms, row.state, row.expires_at};
  QV_TRY(out.record, detail::open_record<protocol::SealedGroupMessage>(key, row.sealed));
  return out;
}

using detail::call_end_of;
using detail::message_from_row;
using detail::try_open;

// A deleted or forwarded message never counts as a call end, even if its body still holds one.
// open_peer_record, the search for duplicates and the erasing all rest on this answer, so a
// forwarded call record is treated as an ordinary message.
bool is_valid_call_end(const protocol::SealedMessage& m) {
  if (m.deleted || m.forwarded) return false;
  const auto* fine = call_end_of(m);
  return fine && protocol::fine_chiamata_is_valid(*fine);
}

// Looks a row up by id alone, without knowing its peer. An unknown id and a conversation without a
// key both give an empty result, but a body that does not open is an error. Duplicate call rows
// are returned too, as the state is not filtered.
Result<std::optional<StoredMessage>> get_message(Store& store, std::int64_t riga) {
  using Out = std::optional<StoredMessage>;
  QV_TRY(auto stmt, store.connection().prepare(
                        "SELECT id, outgoing, sealed_body, at_ms, state, expires_at, peer_idx FROM messages WHERE id = ?1"));
  stmt.bind(1, riga);
  QV_TRY(bool row, stmt.step());
  if (!row) return Out{};
  // Column 6 lies past the six that message_from_row reads. It holds the blind index, from which
  // the key is found without the address.
  QV_TRY(auto key, key_slot_lookup(store, indice_cieco_at(stmt, 6)));
  if (!key) return Out{};
  QV_TRY(auto message, message_from_row(stmt, key->expose()));
  return Out(std::move(message));
}

// A duplicate call row keeps its state, or a late delivery report would bring the second copy of
// the call back into the pages. Nothing tells the caller whether a row changed.
Result<void> set_message_state_unless(Store& store, std::int64_t riga, std::string_view state) {
  QV_TRY_VOID(changed_by(store, "UPDATE messages SET state = ?2 WHERE id = ?1 AND state != ?3", riga, state, kChiamataDoppia));
  return {};
}

// Test and change are one statement, so a row that has meanwhile left the sending state is not
// overwritten. False means exactly that, or that the row does not exist.
Result<bool> set_state_if_sending(Store& store, std::int64_t riga, std::string_view state) {
  QV_TRY(auto changed, changed_by(store, "UPDATE messages SET state = ?2 WHERE id = ?1 AND state = ?3", riga, state, kInInvio));
  return changed > 0;
}

// Puts a sent or sending row back in the queue. A row in another state, one already queued
// included, stays as it is and gives false.
Result<bool> requeue_sent_message(Store& store, std::int64_t riga) {
  QV_TRY(auto changed, changed_by(store, "UPDATE messages SET state = ?2 WHERE id = ?1 AND state IN (?3, ?4)", riga,
                                  kInCoda, kInviato, kInInvio));
  return changed > 0;
}

// Sets the state whatever it was before. From then on conversation_page and conversation_row leave
// the row out, and set_message_state_unless does not change it.
Result<void> mark_call_row_duplicate(Store& store, std::int64_t riga) {
  QV_TRY_VOID(changed_by(store, "UPDATE messages SET state = ?2 WHERE id = ?1", riga, kChiamataDoppia));
  return {};
}

// The uid is compared inside the sealed body, so the queued and sending rows are opened one by
// one, first the one-to-one ones and then those of groups. It does not stop at the first match:
// two one-to-one rows and one group row with the uid give 3. Rows without a key, or that do not
// open, are passed over and keep their state.
Result<std::uint64_t> mark_pending_unsent(Store& store, std::string_view uid) {
  std::uint64_t count = 0;
  QV_TRY(auto rows, pending_rows(store, "SELECT id, peer_idx, sealed_body FROM messages WHERE state IN (?1, ?2)", false));
  for (const auto& row : rows) {
    QV_TRY(auto key, key_slot_lookup(store, row.peer_idx));
    if (!key) continue;
    auto message = try_open<protocol::SealedMessage>(key->expose(), row.sealed);
    if (!message || message->uid != uid) continue;
    QV_TRY(auto changed, changed_by(store, "UPDATE messages SET state = ?2 WHERE id = ?1", row.id, kNonInviato));
    count += static_cast<std::uint64_t>(changed);
  }
  QV_TRY(auto group_rows, pending_rows(store, "SELECT id, group_id, sealed FROM group_messages WHERE state IN (?1, ?2)", true));
  for (const auto& row : group_rows) {
    // Group rows are sealed under the group's own key, found by its id and not by a blind index.
    QV_TRY(auto key, scope_key_get(store, scope_gruppo(row.group_id)));
    if (!key) continue;
    auto message = try_open<protocol::SealedGroupMessage>(key->expose(), row.sealed);
    if (!message || message->uid != uid) continue;
    QV_TRY(auto changed, changed_by(store, "UPDATE group_messages SET state = ?2 WHERE id = ?1", row.id, kNonInviato));
    count += static_cast<std::uint64_t>(changed);
  }
  return count;
}

// The queued state is written into the text, so that the plan reads the queued rows from their
// partial index as prepared: the outbox empties after nearly every send, and the table holds
// every message ever written.
static_assert(kInCoda == "in_coda");

// Marks queued outgoing rows as sent once nothing waits any more, and returns how many changed in
// both tables together. One entry left in the outbox, whichever row it belongs to, holds back the
// whole lot: with three queued rows and one entry the result is 0.
Result<std::uint64_t> settle_queued_rows(Store& store) {
  // The emptiness of the outbox is tested in the statement itself: a row whose copy still
  // waits there may yet fail, and must not show as sent meanwhile.
  QV_TRY(auto one_to_one, changed_by(store,
                                     "UPDATE messages SET state = ?1 WHERE outgoing = 1 AND state = 'in_coda'\n"
                                     "AND id NOT IN (SELECT riga FROM senza_frame WHERE gruppo = 0)\n"
                                     "AND NOT EXISTS (SELECT 1 FROM outbox)",
                                     kInviato));
  QV_TRY(auto group, changed_by(store,
                                "UPDATE group_messages SET state = ?1 WHERE outgoing = 1 AND state = 'in_coda'\n"
                                "AND id NOT IN (SELECT riga FROM senza_frame WHERE gruppo = 1)\n"
                                "AND NOT EXISTS (SELECT 1 FROM outbox)",
                                kInviato));
  // Rows listed in senza_frame stay queued. Its `gruppo` column says which table a `riga` belongs
  // to, since ids of the two tables can coincide: an entry for group row 7 does not hold back
  // one-to-one row 7.
  return static_cast<std::uint64_t>(one_to_one + group);
}

// Applies a counterpart's report to the outgoing rows of the five minutes up to it, both ends
// included. The report names no single message, so the time window chooses them. Rows in a state
// outside the four listed keep it.
Result<std::uint64_t> mark_not_opened(Store& store, const protocol::IdentityAddress& peer, std::uint64_t quando_ms) {
  constexpr std::uint64_t kFiveMinutes = 300'000;
  // The times are unsigned, so a plain subtraction would wrap near zero. A report at 1'000'000
  // looks back to 700'000, one at 200'000 to 0.
  auto from = quando_ms < kFiveMinutes ? 0 : quando_ms - kFiveMinutes;
  // Rows written after the report's time are not among the ones the counterpart reports on.
  QV_TRY(auto changed, changed_by(store,
                                  "UPDATE messages SET state = ?3 WHERE peer_idx = ?1 AND outgoing = 1\n"
                                  "AND at_ms >= ?2 AND at_ms <= ?4\n"
                                  "AND state IN ('inviato', 'in_invio', 'in_coda', 'consegnato')",
                                  peer_idx_for(store, peer), capped(from), kNonAperto, capped(quando_ms)));
  return static_cast<std::uint64_t>(changed);
}

// Reads a counter instead of counting rows, so its cost does not grow with the conversation. A
// peer without a counter row gives 0, and no key is needed.
Result<std::int64_t> count_unread(Store& store, const protocol::IdentityAddress& peer, bool with_call_register) {
  QV_TRY(auto stmt, store.connection().prepare(kUnreadSql[with_call_register ? 1 : 0]));
  stmt.bind(1, peer_idx_for(store, peer));
  QV_TRY_VOID(stmt.require_row());
  return stmt.i64(0);
}

// Tests one row of a search. The statement must select peer_idx as column 6, after the six of a
// message, and `lowered` must already have gone through to_lower_full. Empty means no hit: no key,
// an unreadable body, a call end or a text that does not contain the query.
Result<std::optional<StoredMessage>> detail::search_hit(Store& store, const Statement& row, std::string_view lowered,
                                                        SearchKeys& keys) {
  using Out = std::optional<StoredMessage>;
  auto peer_idx = indice_cieco_at(row, 6);
  auto known = keys.find(peer_idx);
  if (known == keys.end()) {
    QV_TRY(auto key, key_slot_lookup(store, peer_idx));
    // A lookup that found no key is remembered as well, so a conversation without one is asked for
    // once and not again at each of its rows.
    known = keys.emplace(std::move(peer_idx), std::move(key)).first;
  }
  const auto& key = known->second;
  if (!key) return Out{};
  QV_TRY(auto found, detail::shown_message_from_row(row, store.blob_keys(key->expose())));
  if (!found || found->chiamata || !protocol::detail::lower_full_contains(found->message.body, lowered)) return Out{};
  return found;
}

// Returns the hits newest first, unlike conversation_page. The text is sealed, so rows are opened
// one after the other until `limit` hits are found or the conversation ends; a rare word therefore
// costs a walk through the whole of it.
Result<std::vector<StoredMessage>> search_conversation(Store& store, const protocol::IdentityAddress& peer,
                                                       std::string_view query, std::uint64_t limit) {
  std::vector<StoredMessage> out;
  auto lowered = protocol::detail::to_lower_full(query);
  // An empty query would be contained in each body, so it gives nothing instead of everything.
  if (lowered.empty() || limit == 0) return out;
  QV_TRY(auto stmt, store.connection().prepare(
                        "SELECT id, outgoing, sealed_body, at_ms, state, expires_at, peer_idx FROM messages\n"
                        "WHERE peer_idx = ?1 ORDER BY at_ms DESC, id DESC"));
  stmt.bind(1, peer_idx_for(store, peer));
  detail::SearchKeys keys;
  while (out.size() < limit) {
    QV_TRY(bool row, stmt.step());
    if (!row) break;
    QV_TRY(auto found, detail::search_hit(store, stmt, lowered, keys));
    if (!found) continue;
    out.push_back(std::move(*found));
  }
  return out;
}

// Returns up to page_size rows older than the cursor, oldest first; without a cursor, the latest
// ones. The cursor's own row is not included. Time and id together form the position, so rows of
// the same millisecond are neither repeated nor lost between pages.
Result<std::vector<StoredMessage>> conversation_page(Store& store, const protocol::IdentityAddress& peer,
                                                     std::optional<PageCursor> cursor, std::uint64_t page_size,
                                                     bool include_call_rows) {
  std::vector<StoredMessage> out;
  QV_TRY(auto c, detail::conversation_of(store, peer));
  if (!c) return out;
  const BlobKeys& keys = store.blob_keys(c->key.expose());
  // A page's rows are large records: no growth step should move them.
  constexpr std::uint64_t kMostRowsReserved = 500;
  // The cap limits the memory taken ahead, not the page: a page_size of 10'000 reserves 500 places
  // and grows from there.
  out.reserve(std::min(page_size, kMostRowsReserved));
  std::optional<PageCursor> from = cursor;
  std::uint64_t limit = page_size;
  while (true) {
    // Prepared anew each round because the SQL can change: a first page starts without a cursor,
    // but once a row has been read the refill needs the form that has one.
    QV_TRY(auto stmt, store.connection().prepare(kPageSql[include_call_rows ? 1 : 0][from ? 1 : 0]));
    stmt.bind_all(c->peer_idx, kChiamataDoppia, capped(limit));
    if (from) stmt.bind(4, from->at_ms).bind(5, from->id);
    std::uint64_t read = 0;
    while (true) {
      QV_TRY(bool more, stmt.step());
      if (!more) break;
      ++read;
      // The row is read straight into its place in the page, and taken out again below if it
      // proves unreadable.
      QV_TRY(bool readable, detail::read_shown_message(stmt, keys, out.emplace_back()));
      // Moves on for unreadable rows too. Were it to stay behind, the refill would read the same
      // rows again and again. It must come before the pop, while back() is still this row.
      from = PageCursor{out.back().at_ms, out.back().id};
      if (!readable) out.pop_back();
    }
    // Rows passed over leave the page short: the rows after them fill it, so that a short page
    // still means the start of the conversation.
    if (read < limit || out.size() >= page_size) break;
    // Asks just for what is lacking: of 50 rows read with 3 unreadable, 47 are kept and the next
    // round asks for 3, from the last row read on.
    limit = page_size - out.size();
  }
  // The SQL reads from the newest back; the caller gets the page in reading order.
  std::reverse(out.begin(), out.end());
  return out;
}

// Gives a single row under the same conditions as conversation_page: right peer, not a duplicate,
// and call rows only if asked for. An id from another conversation therefore comes back empty.
// Keep both sets of conditions in step, or a row fetched alone could differ from what the page
// shows.
Result<std::optional<StoredMessage>> conversation_row(Store& store, const protocol::IdentityAddress& peer, std::int64_t riga,
                                                      bool include_call_rows) {
  using Out = std::optional<StoredMessage>;
  QV_TRY(auto c, detail::conversation_of(store, peer));
  if (!c) return Out{};
  static constexpr std::string_view kRowSql[2] = {
      "SELECT id, outgoing, sealed_body, at_ms, state, expires_at FROM messages WHERE peer_idx = ?1 AND state != ?2"
      " AND id = ?3 AND id NOT IN (SELECT id FROM registro_chiamate)",
      "SELECT id, outgoing, sealed_body, at_ms, state, expires_at FROM messages WHERE peer_idx = ?1 AND state != ?2"
      " AND id = ?3",
  };
  QV_TRY(auto stmt, store.connection().prepare(kRowSql[include_call_rows ? 1 : 0]));
  stmt.bind_all(c->peer_idx, kChiamataDoppia, riga);
  QV_TRY(bool found, stmt.step());
  if (!found) return Out{};
  return detail::shown_message_from_row(stmt, store.blob_keys(c->key.expose()));
}

Result<void> delete_duplicate_call_rows(Store& store, std::string_view address_text, const Key32& key,
                                        std::string_view call_id) {
  // The inner block closes the SELECT before the deletes below write to the same table.
  std::vector<IdAndBlob> rows;
  {
    QV_TRY(auto stmt, store.connection().prepare("SELECT id, sealed_body FROM messages WHERE peer_idx = ?1 AND state = ?2"));
    stmt.bind_all(peer_idx_of(store, address_text), kChiamataDoppia);
    QV_TRY(rows, ids_and_blobs(stmt));
  }
  for (const auto& row : rows) {
    auto message = try_open<protocol::SealedMessage>(key, row.sealed);
    if (!message) continue;
    const auto* fine = call_end_of(*message);
    // The call id lies inside the sealed body, so each duplicate is opened to compare it.
    // Duplicates of other calls stay, as does the main row of this one, which is not in the
    // duplicate state.
    if (!fine || fine->call_id != call_id) continue;
    QV_TRY_VOID(changed_by(store, "DELETE FROM messages WHERE id = ?1", row.id));
  }
  return {};
}

// The newest row with the uid decides: if it is no valid call end the answer is false, without
// looking at older rows. Rows that do not open are passed over.
Result<bool> find_call_end_by_uid(Store& store, const protocol::IdentityAddress& peer, std::string_view uid) {
  QV_TRY(auto c, detail::conversation_of(store, peer));
  if (!c) return false;
  QV_TRY(auto stmt, store.connection().prepare(
                        "SELECT sealed_body FROM messages WHERE peer_idx = ?1 ORDER BY at_ms DESC, id DESC"));
  stmt.bind(1, c->peer_idx);
  while (true) {
    QV_TRY(bool row, stmt.step());
    if (!row) return false;
    QV_TRY(auto sealed, stmt.blob(0));
    auto message = try_open<protocol::SealedMessage>(c->key.expose(), sealed);
    if (message && message->uid == uid) return is_valid_call_end(*message);
  }
}

Result<bool> has_recent_incoming_uid(Store& store, const protocol::IdentityAddress& peer, std::string_view uid) {
  constexpr std::int64_t kWindow = 500;
  auto uid_idx = uid_idx_of(store, uid);
  if (!uid_idx) return false;
  // Two index seeks: the newest incoming row with the uid, then at most one window of the
  // conversation's incoming rows from it on; it is recent when it is among the last kWindow.
  // The uid's index holds no conversation, to stay small: `+peer_idx` keeps the planner on it.
  // A new uid, nearly every message's, ends at the first seek.
  const auto peer_idx = peer_idx_for(store, peer);
  std::int64_t newest = 0;
  {
    QV_TRY(auto stmt, store.connection().prepare(kUidPiuRecente));
    stmt.bind_all(*uid_idx, peer_idx);
    QV_TRY_VOID(stmt.require_row());
    // MAX over no rows still yields one row, holding NULL: require_row passes, and the empty value
    // says the uid is new.
    QV_TRY(auto found, stmt.opt_i64(0));
    if (!found) return false;
    newest = *found;
  }
  QV_TRY(auto stmt, store.connection().prepare(kUidNellaFinestra));
  // One more than the window is enough to tell "within" from "beyond" without counting further.
  stmt.bind_all(peer_idx, newest, kWindow + 1);
  QV_TRY_VOID(stmt.require_row());
  QV_TRY(auto count, stmt.i64(0));
  // The row itself is counted. With 499 newer incoming rows the count is 500 and the uid is
  // recent; with 500 newer ones it is 501 and no longer is.
  return count >= 1 && count <= kWindow;
}

// Blanks the message but keeps its row, and returns the row's id. Empty means nothing was erased:
// no key, no such uid in the given direction, or a call the counterpart may not remove.
Result<std::optional<std::int64_t>> erase_message_by_uid(Store& store, const protocol::IdentityAddress& peer,
                                                         std::string_view uid, Direzione direzione) {
  using Out = std::optional<std::int64_t>;
  QV_TRY(auto c, detail::conversation_of(store, peer));
  if (!c) return Out{};
  const auto& key = c->key.expose();
  QV_TRY(auto found, messages_of_peer(store, c->address, key, uid, direzione));
  if (!found) return Out{};
  auto& [id, message] = *found;
  // Taken while the content is still there, since is_valid_call_end denies a deleted message.
  bool call_end = is_valid_call_end(message);
  // A counterpart does not get to erase a call from this account's register.
  if (direzione == Direzione::SoloEntranti && call_end) return Out{};
  // Must come before the blanking, which would lose the attachment ids. It also runs for a message
  // already deleted, before the early return.
  QV_TRY_VOID(orphan_queue_add(
      store, attachment_ids_of_body(message.attachment, message.a_vista_rif, message.anteprima, message.speciale)));
  if (message.deleted) return Out(id);
  // The spare copies go too, or the erased call would survive in them. The call id is read from
  // the message, so this also comes before the blanking.
  if (call_end) QV_TRY_VOID(delete_duplicate_call_rows(store, c->address, key, call_end_of(message)->call_id));
  sealed_message_blank(message);
  // The transcript is cleared in the same statement, so it cannot outlast the body it was made
  // from.
  QV_TRY_VOID(changed_by(store, "UPDATE messages SET sealed_body = ?1, trascrizione = NULL WHERE id = ?2",
                         detail::seal_message(store, key, message), id));
  QV_TRY_VOID(changed_by(store, "DELETE FROM registro_chiamate WHERE id = ?1", id));
  return Out(id);
}


Result<bool> peer_has_written(Store& store, const protocol::IdentityAddress& peer) { return has_written(store, peer, false); }
Result<bool> has_written_to_peer(Store& store, const protocol::IdentityAddress& peer) { return has_written(store, peer, true); }

// For a caller that already holds the contact: its flag is used as given, and the contact is not
// read again. The key is looked up only if no outgoing row is left and the flag says yes.
Result<bool> has_written_to_peer(Store& store, const protocol::Contact& contact) {
  QV_TRY(bool rows, has_rows(store, peer_idx_for(store, contact.address), true));
  if (rows || !contact.gli_avevo_scritto) return rows;
  // The flag answers only where the conversation has a key, as for the address.
  QV_TRY(auto c, detail::conversation_of(store, contact.address));
  return c.has_value();
}

}  // namespace qv::store
