/*
 * Converts stored rows and records from an earlier form to the current one, in separate passes
 * that are each pending while their marker sits in `meta`. Most entry points check the marker,
 * open a write transaction and run a body that checks it again, converts the rows and deletes the
 * marker, so a failure rolls back both and leaves the pass pending. The bodies read their rows
 * into memory first and update afterwards. When both are pending, reindex_chi has to run before
 * risigilla_gruppi, because it opens group reactions and votes with the root key, which no longer
 * opens them once they are sealed with their group's key. The functions on length-prefixed blobs
 * write and read the layout that reindex_chi gives to reactions and votes.
 */
#include "qv/store/base/migrazioni.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>

#include "qv/crypto/cursor.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/comune/testo_unicode.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/log.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/base/sealed_blob.hpp"
#include "qv/store/messaggi/arrivi_da_annunciare.hpp"
#include "qv/protocol/comune/utf8.hpp"
#include "messaggi/righe_sigillate.hpp"

namespace qv::store {

namespace {

// `count_sql` must be a COUNT query, which gives one row even when nothing matches. Only the
// marker's presence counts, not its value.
Result<bool> marker_present(Store& store, std::string_view count_sql) {
  QV_TRY(auto stmt, store.connection().prepare(count_sql));
  QV_TRY_VOID(stmt.require_row());
  QV_TRY(auto count, stmt.i64(0));
  return count != 0;
}

// A one-to-one row names its conversation by peer_idx, a group row by its group id.
struct ReactionRow {
  std::optional<IndiceCieco> peer_idx;
  std::string group_id;
  std::string msg_uid;
  std::string who;
  Bytes sealed;
  std::int64_t rowid = 0;
};

// The columns are the owner, msg_uid, who, sealed and rowid.
Result<std::vector<ReactionRow>> read_reaction_rows(Store& store, std::string_view sql, bool of_group) {
  // Every row is collected before returning, so the caller can update the same table with no
  // select still walking it. One row that cannot be read fails the whole call.
  QV_TRY(auto stmt, store.connection().prepare(sql));
  return stmt.collect([of_group](const Statement& row) -> Result<ReactionRow> {
    ReactionRow r;
    if (of_group) {
      QV_TRY(r.group_id, row.text(0));
    } else {
      r.peer_idx = indice_cieco_at(row, 0);
    }
    QV_TRY(r.msg_uid, row.text(1));
    QV_TRY(r.who, row.text(2));
    QV_TRY(r.sealed, row.blob(3));
    QV_TRY(r.rowid, row.i64(4));
    return r;
  });
}

// The arguments bind in order to ?1, ?2 and so on, so a call must list them as the SQL numbers
// them, new values usually before the keys of the WHERE.
Result<void> run_with(Store& store, std::string_view sql, auto&&... args) {
  QV_TRY(auto stmt, store.connection().prepare(sql));
  stmt.bind_all(args...);
  return stmt.run();
}

// The statements for one table of group reactions. `select` and `update_reindexed` serve the pass
// that hides `who`, over the whole table; `select_of_group` and `update_resealed` serve the change
// of key, one group at a time.
struct GroupReactionTable {
  std::string_view select;
  std::string_view update_reindexed;
  std::string_view select_of_group;
  std::string_view update_resealed;
};

// Both tables have the same columns, so one loop converts reactions and votes alike. The column
// order of each select is the one its reader expects: five columns for read_reaction_rows, three
// for reseal_group.
constexpr std::array<GroupReactionTable, 2> kGroupReactionTables{{
    {"SELECT group_id, msg_uid, who, sealed, rowid FROM group_reactions",
     "UPDATE group_reactions SET who = ?1, sealed = ?2\nWHERE group_id = ?3 AND msg_uid = ?4 AND who = ?5",
     "SELECT msg_uid, who, sealed FROM group_reactions WHERE group_id = ?1",
     "UPDATE group_reactions SET sealed = ?1\nWHERE group_id = ?2 AND msg_uid = ?3 AND who = ?4"},
    {"SELECT group_id, msg_uid, who, sealed, rowid FROM group_votes",
     "UPDATE group_votes SET who = ?1, sealed = ?2\nWHERE group_id = ?3 AND msg_uid = ?4 AND who = ?5",
     "SELECT msg_uid, who, sealed FROM group_votes WHERE group_id = ?1",
     "UPDATE group_votes SET sealed = ?1\nWHERE group_id = ?2 AND msg_uid = ?3 AND who = ?4"},
}};

// The markers are read through the same text by the entry point and by its body, so the check
// before the transaction and the one inside it cannot drift apart.
constexpr std::string_view kChiMarker = "SELECT COUNT(*) FROM meta WHERE k = 'chi_da_indicizzare'";
constexpr std::string_view kGruppiMarker = "SELECT COUNT(*) FROM meta WHERE k = 'gruppi_da_risigillare'";

// Moves the plain `who` of each reaction and vote into its sealed payload and leaves a keyed blind
// index in the column, which still tells the rows of one message apart.
Result<void> reindex_body(Store& store) {
  // Another process may have converted the rows while this one waited for the write lock;
  // converting them twice would index the index.
  QV_TRY(bool pending, marker_present(store, kChiMarker));
  if (!pending) return {};
  QV_TRY(auto reactions, read_reaction_rows(store, "SELECT peer_idx, msg_uid, who, sealed, rowid FROM reactions", false));
  for (const auto& row : reactions) {
    QV_TRY(auto key, key_slot_lookup(store, row.peer_idx));
    if (!key) {
      // The conversation was erased: its reactions go with it.
      QV_TRY_VOID(run_with(store, "DELETE FROM reactions WHERE rowid = ?1", row.rowid));
      continue;
    }
    // A row that its conversation's key does not open is damaged: the conversion stops rather
    // than delete it.
    QV_TRY(auto payload, open_sealed_blob(key->expose(), row.sealed));
    // The name goes inside the seal because the blind index cannot be turned back into it: after
    // the update this blob is the only place in the row where it can be read.
    auto joined = join_len16_prefixed(as_bytes(row.who), payload);
    auto sealed = seal_blob(key->expose(), joined, store.random());
    // This buffer holds the name and the value unsealed, so it is overwritten as soon as the
    // sealed copy exists.
    secure_wipe(joined.data(), joined.size());
    // The WHERE still looks for the plain `who`, since that is what the row holds until this very
    // update replaces it.
    QV_TRY_VOID(run_with(store,
                         "UPDATE reactions SET who = ?1, sealed = ?2\n"
                         "WHERE peer_idx = ?3 AND msg_uid = ?4 AND who = ?5",
                         blind_index(store.root_key(), "chi", as_bytes(row.who)).hex(), sealed, row.peer_idx, row.msg_uid,
                         row.who));
  }
  for (const auto& table : kGroupReactionTables) {
    QV_TRY(auto rows, read_reaction_rows(store, table.select, true));
    for (const auto& row : rows) {
      // The root key was verified at open: a row it does not open is damaged, and the
      // conversion stops rather than delete it.
      QV_TRY(auto payload, open_sealed_blob(store.root_key(), row.sealed));
      // Group rows stay under the root key here; only their layout changes. Moving them to the
      // group's own key is left to reseal_group.
      auto joined = join_len16_prefixed(as_bytes(row.who), payload);
      auto sealed = seal_blob(store.root_key(), joined, store.random());
      secure_wipe(joined.data(), joined.size());
      QV_TRY_VOID(run_with(store, table.update_reindexed, blind_index(store.root_key(), "chi", as_bytes(row.who)).hex(),
                           sealed, row.group_id, row.msg_uid, row.who));
    }
  }
  // Deleted in the same transaction as the updates: were it to outlive them, the next run would
  // index names that are already indexes.
  return meta_delete(store, "chi_da_indicizzare");
}

constexpr std::string_view kSegnapostoMarker = "SELECT COUNT(*) FROM meta WHERE k = 'segnaposto_da_allargare'";

namespace json = protocol::json;

// Returns a pointer into `object`, valid only while its members are not added to or moved. It is
// null when the value is not an object or lacks the key; with a repeated key the first one wins.
json::Value* contact_member(json::Value& object, std::string_view key) {
  auto* members = std::get_if<json::Value::Object>(&object.data);
  if (!members) return nullptr;
  for (auto& m : *members)
    if (m.key == key) return &m.value;
  return nullptr;
}

}  // namespace

// The record is edited as it is held, so every other member comes back exactly as it was.
std::optional<std::string> widen_placeholder_contact(ByteView payload) {
  // An empty result means that the contact is to be left alone: it does not parse, lacks a usable
  // address or username, has a name that is not a placeholder, or already holds the right one.
  auto contact = json::parse_value(as_text(payload), json::ValueForm::Buffered);
  if (!contact) return std::nullopt;
  auto* address_value = contact_member(*contact, "address");
  auto* username_value = contact_member(*contact, "username");
  if (!address_value || !username_value) return std::nullopt;
  auto address = json::from_value<protocol::IdentityAddress>(*address_value, json::ValueForm::Buffered);
  // Points into `contact` itself, so the assignment further down edits the parsed document that is
  // then written back.
  auto* username = std::get_if<std::string>(&username_value->data);
  if (!address || !username) return std::nullopt;
  auto normalized = protocol::normalize_username(*username);
  // A valid name that does not look like a placeholder is kept. A name that fails to normalize
  // goes on and is replaced, as a placeholder is.
  if (normalized && !protocol::looks_like_placeholder(*normalized)) return std::nullopt;
  auto placeholder = protocol::placeholder_username_for_address(*address);
  // Already the placeholder derived from this address: returning nothing spares the caller a new
  // seal and a write.
  if (placeholder == *username) return std::nullopt;
  *username = std::move(placeholder);
  return json::to_json(*contact);
}

namespace {

// Rewrites the contacts whose placeholder username differs from the one now derived from their
// address. Each is sealed again with the key of its own conversation, the one that opened it.
Result<void> allarga_body(Store& store) {
  QV_TRY(bool pending, marker_present(store, kSegnapostoMarker));
  if (!pending) return {};
  struct ContactRow {
    std::optional<IndiceCieco> peer_idx;
    Bytes sealed;
  };
  std::vector<ContactRow> rows;
  {
    QV_TRY(auto stmt, store.connection().prepare("SELECT peer_idx, sealed FROM contacts"));
    QV_TRY(rows, stmt.collect([](const Statement& row) -> Result<ContactRow> {
      ContactRow r;
      r.peer_idx = indice_cieco_at(row, 0);
      QV_TRY(r.sealed, row.blob(1));
      return r;
    }));
  }
  for (const auto& row : rows) {
    QV_TRY(auto key, key_slot_lookup(store, row.peer_idx));
    // A contact without a key, or one that does not open, is skipped rather than stopping the pass
    // as reindex_body does. The marker is still removed at the end, so such rows are not tried
    // again.
    if (!key) continue;
    auto payload = open_sealed_blob(key->expose(), row.sealed);
    if (!payload) continue;
    auto widened = widen_placeholder_contact(*payload);
    if (!widened) continue;
    auto sealed = seal_blob(key->expose(), as_bytes(*widened), store.random());
    QV_TRY_VOID(run_with(store, "UPDATE contacts SET sealed = ?1 WHERE peer_idx = ?2", sealed, row.peer_idx));
  }
  return meta_delete(store, "segnaposto_da_allargare");
}

// Re-seals a blob from the root key to the group key; none when it does not open.
std::optional<Bytes> reseal_group_blob(Store& store, const SecretKey32& group_key, ByteView sealed) {
  // The caller must keep the old blob when this returns none. That is also what happens to a blob
  // already under the group key, since the root key does not open it.
  auto payload = open_sealed_blob(store.root_key(), sealed);
  if (!payload) return std::nullopt;
  return seal_blob(group_key.expose(), *payload, store.random());
}

// Moves the one blob a group has in a table to the group's key. `select` takes the group id as ?1,
// while `update` takes the new blob as ?1 and the group id as ?2. A group with no such row is no
// error.
Result<void> reseal_single(Store& store, const SecretKey32& key, const std::string& group_id,
                           std::string_view select, std::string_view update) {
  // Declared outside the block so that the select has ended before the update touches the same
  // row.
  std::optional<Bytes> sealed;
  {
    QV_TRY(auto stmt, store.connection().prepare(select));
    stmt.bind(1, group_id);
    QV_TRY(bool row, stmt.step());
    if (!row) return {};
    QV_TRY(auto blob, stmt.blob(0));
    sealed = std::move(blob);
  }
  auto resealed = reseal_group_blob(store, key, *sealed);
  if (!resealed) return {};
  return run_with(store, update, *resealed, group_id);
}

// Brings everything sealed for one group under that group's key: its record, messages,
// transcriptions, draft, reactions and votes. The key is created here if the group has none yet,
// in the same transaction as the blobs it seals.
Result<void> reseal_group(Store& store, const std::string& group_id) {
  QV_TRY(auto key, scope_key_get_or_create(store, scope_gruppo(group_id)));
  QV_TRY_VOID(reseal_single(store, key, group_id, "SELECT sealed FROM groups WHERE group_id = ?1",
                            "UPDATE groups SET sealed = ?1 WHERE group_id = ?2"));

  struct MessageRow {
    std::int64_t id;
    Bytes sealed;
    std::optional<Bytes> trascrizione;
  };
  std::vector<MessageRow> messages;
  {
    QV_TRY(auto stmt, store.connection().prepare("SELECT id, sealed, trascrizione FROM group_messages WHERE group_id = ?1"));
    stmt.bind(1, group_id);
    QV_TRY(messages, stmt.collect([](const Statement& row) -> Result<MessageRow> {
      MessageRow m;
      QV_TRY(m.id, row.i64(0));
      QV_TRY(m.sealed, row.blob(1));
      QV_TRY(m.trascrizione, row.opt_blob(2));
      return m;
    }));
  }
  for (const auto& m : messages) {
    // The body and the transcription are opened and written separately, so one that does not open
    // does not hold back the other.
    if (auto resealed = reseal_group_blob(store, key, m.sealed))
      QV_TRY_VOID(run_with(store, "UPDATE group_messages SET sealed = ?1 WHERE id = ?2", *resealed, m.id));
    if (!m.trascrizione) continue;
    if (auto resealed = reseal_group_blob(store, key, *m.trascrizione))
      QV_TRY_VOID(run_with(store, "UPDATE group_messages SET trascrizione = ?1 WHERE id = ?2", *resealed, m.id));
  }

  QV_TRY_VOID(reseal_single(store, key, group_id, "SELECT sealed FROM group_drafts WHERE group_id = ?1",
                            "UPDATE group_drafts SET sealed = ?1 WHERE group_id = ?2"));

  for (const auto& table : kGroupReactionTables) {
    std::vector<ReactionRow> rows;
    {
      QV_TRY(auto stmt, store.connection().prepare(table.select_of_group));
      stmt.bind(1, group_id);
      // The group id is taken from the parameter, because this select does not return it. The
      // rowid keeps its default, as the update finds the row by group, message and `who`.
      QV_TRY(rows, stmt.collect([&](const Statement& row) -> Result<ReactionRow> {
        ReactionRow r;
        r.group_id = group_id;
        QV_TRY(r.msg_uid, row.text(0));
        QV_TRY(r.who, row.text(1));
        QV_TRY(r.sealed, row.blob(2));
        return r;
      }));
    }
    for (const auto& row : rows) {
      // `who` is bound exactly as stored: this pass changes the seal and not the column, so the
      // row's key stays the same.
      if (auto resealed = reseal_group_blob(store, key, row.sealed))
        QV_TRY_VOID(run_with(store, table.update_resealed, *resealed, group_id, row.msg_uid, row.who));
    }
  }
  return {};
}

Result<void> risigilla_body(Store& store) {
  QV_TRY(bool pending, marker_present(store, kGruppiMarker));
  if (!pending) return {};
  std::vector<std::string> groups;
  {
    // The ids come from all five tables because messages, votes or drafts may be left for a group
    // with no row in `groups`. UNION drops duplicates, so a group present in several tables is
    // converted once.
    QV_TRY(auto stmt, store.connection().prepare("SELECT group_id FROM groups\n"
                                                 "UNION SELECT group_id FROM group_messages\n"
                                                 "UNION SELECT group_id FROM group_reactions\n"
                                                 "UNION SELECT group_id FROM group_votes\n"
                                                 "UNION SELECT group_id FROM group_drafts"));
    QV_TRY(groups, stmt.collect([](const Statement& row) { return row.text(0); }));
  }
  for (const auto& group_id : groups) QV_TRY_VOID(reseal_group(store, group_id));
  return meta_delete(store, "gruppi_da_risigillare");
}

constexpr std::string_view kUidMarker = "SELECT COUNT(*) FROM meta WHERE k = 'uid_da_indicizzare'";

// Fills `uid_idx` for the messages that have none. The uid is inside the sealed body, so each
// message has to be opened to compute it.
Result<void> indicizza_uid_body(Store& store) {
  QV_TRY(bool pending, marker_present(store, kUidMarker));
  if (!pending) return {};
  QV_TRY(auto rows, detail::conversation_rows(store, "SELECT id, peer_idx, sealed_body FROM messages WHERE uid_idx IS NULL"));
  // Keeps the outcome of each key lookup, a missing key included: 500 messages of one conversation
  // cost one lookup, even if its key is gone.
  std::map<std::optional<IndiceCieco>, std::optional<SecretKey32>> keys;
  for (const auto& row : rows) {
    auto found = keys.find(row.peer_idx);
    if (found == keys.end()) {
      QV_TRY(auto key, key_slot_lookup(store, row.peer_idx));
      found = keys.emplace(row.peer_idx, std::move(key)).first;
    }
    // Without the conversation's key the body cannot be opened, so the row keeps a NULL index.
    if (!found->second) continue;
    // A row that does not open keeps no index: it never matched as a copy before either.
    auto message = detail::try_open<protocol::SealedMessage>(found->second->expose(), row.sealed);
    if (!message) continue;
    QV_TRY_VOID(run_with(store, "UPDATE messages SET uid_idx = ?1 WHERE id = ?2", uid_idx_of(store, message->uid), row.id));
  }
  return meta_delete(store, "uid_da_indicizzare");
}

constexpr std::string_view kAnnunciMarker = "SELECT COUNT(*) FROM meta WHERE k = 'annunci_da_spostare'";
// The meta records that held the owed announcements before they moved into the rows: the
// kind, then the row padded to 20 digits; a one-to-one record holds its event's two flags.
constexpr std::string_view kAnnuncioDiPersona = "da_annunciare:";
// The two prefixes part right after their common start, one with a colon and the other with an
// underscore, so a key can match only one of them. That common start is what sposta_annunci_body
// searches for.
constexpr std::string_view kAnnuncioDiGruppo = "da_annunciare_di_gruppo:";

// Reads the row number after `prefix`: "da_annunciare:00000000000000000042" gives 42, as leading
// zeros do not matter. A key with another prefix, no digits, anything after the digits or a number
// beyond 64 bits gives none.
std::optional<std::int64_t> row_of_mark(std::string_view key, std::string_view prefix) {
  if (!key.starts_with(prefix)) return std::nullopt;
  const auto numero = key.substr(prefix.size());
  std::int64_t riga = 0;
  const auto [fine, errore] = std::from_chars(numero.data(), numero.data() + numero.size(), riga);
  if (errore != std::errc{} || fine != numero.data() + numero.size()) return std::nullopt;
  return riga;
}

// Turns a one-to-one record into a blob sealed with the conversation's key, in the message's own
// row. A message that no longer exists is no error, and the caller then just drops the record.
Result<void> move_person_mark(Store& store, std::string_view key, std::int64_t riga) {
  std::optional<IndiceCieco> peer_idx;
  {
    QV_TRY(auto stmt, store.connection().prepare("SELECT peer_idx FROM messages WHERE id = ?1"));
    stmt.bind(1, riga);
    QV_TRY(bool row, stmt.step());
    if (!row) return {};
    peer_idx = indice_cieco_at(stmt, 0);
  }
  // A row whose conversation has lost its key reads as nothing, now as before: it owes nothing.
  QV_TRY(auto conversation_key, key_slot_lookup(store, peer_idx));
  if (!conversation_key) return {};
  // A record that does not open reads as neither flag, as the start read it.
  AnnuncioDovuto dovuto;
  // Only a payload of exactly two bytes is read, and only the value 1 sets a flag: bytes 1 and 0
  // give the first flag without the second. A failed read is not passed on.
  if (auto flags = meta_get(store, key); flags && *flags && (*flags)->size() == 2) {
    dovuto = {(**flags)[0] == 1, (**flags)[1] == 1};
  }
  return run_with(store, "UPDATE messages SET da_annunciare = ?1 WHERE id = ?2",
                  detail::seal_owed_announcement(store, conversation_key->expose(), dovuto), riga);
}

// Moves each owed announcement from `meta` into the row of its message. A group row gets a plain
// 1, a one-to-one row its two flags sealed.
Result<void> sposta_annunci_body(Store& store) {
  QV_TRY(bool pending, marker_present(store, kAnnunciMarker));
  if (!pending) return {};
  // The list is complete before the loop starts, so deleting records in it does not disturb the
  // search. The pass's own marker starts differently and is not among the keys found.
  QV_TRY(auto keys, meta_keys_with_prefix(store, "da_annunciare"));
  for (const auto& key : keys) {
    if (auto di_gruppo = row_of_mark(key, kAnnuncioDiGruppo)) {
      QV_TRY_VOID(run_with(store, "UPDATE group_messages SET da_annunciare = 1 WHERE id = ?1", *di_gruppo));
    } else if (auto di_persona = row_of_mark(key, kAnnuncioDiPersona)) {
      QV_TRY_VOID(move_person_mark(store, key, *di_persona));
    }
    // Deleted whatever the outcome above, so a record with an unreadable number or a vanished
    // message goes too.
    QV_TRY_VOID(meta_delete(store, key));
  }
  return meta_delete(store, "annunci_da_spostare");
}

}  // namespace

// Lays out a two-byte big-endian length, the first part, then the second with no length of its
// own. "ab" joined with the byte 07 gives 00 02 61 62 07. The first part is cut to at most 65535
// bytes, as a longer one would wrap the length and misplace the border between the two.
Bytes join_len16_prefixed(ByteView first, ByteView second) {
  // Cut on a character boundary, so that the first part stays readable text.
  auto cut = first.first(protocol::detail::utf8_prefix_length(
      std::string_view(reinterpret_cast<const char*>(first.data()), first.size()), 0xFFFF));
  ByteWriter out;
  out.u16_be(static_cast<std::uint16_t>(cut.size())).bytes(cut).bytes(second);
  return out.finish();
}

// Undoes join_len16_prefixed. 00 02 61 62 07 gives "ab" and the byte 07, while 00 05 61 62 is
// refused because the length runs past the end. The second part may be empty, and both are copies
// that outlive `joined`.
Result<std::pair<std::string, Bytes>> split_len16_prefixed(ByteView joined) {
  ByteReader in(joined);
  auto length = in.u16_be();
  if (!length) return std::unexpected(StoreError::cannot_open());
  auto first = in.take(*length);
  if (!first) return std::unexpected(StoreError::cannot_open());
  std::string text(first->begin(), first->end());
  // The first part must be text, so bytes that are not UTF-8 count as a blob that cannot be
  // opened.
  if (!protocol::is_utf8(text)) return std::unexpected(StoreError::cannot_open());
  auto rest = in.rest();
  return std::pair(std::move(text), Bytes(rest.begin(), rest.end()));
}

// For reading lists of reactions or votes: one that cannot be read is logged and gives none, so
// the caller can skip it and go on. `value_is_text` also requires the second part to be UTF-8.
std::optional<std::pair<std::string, Bytes>> open_len16_prefixed(const Key32& key, ByteView sealed,
                                                                 bool value_is_text) {
  // The lambda gives the three checks a single Result, so whichever fails ends in the one log line
  // below.
  auto parts = [&]() -> Result<std::pair<std::string, Bytes>> {
    QV_TRY(auto payload, open_sealed_blob(key, sealed));
    QV_TRY(auto split, split_len16_prefixed(payload));
    if (value_is_text && !protocol::is_utf8(split.second)) return std::unexpected(StoreError::cannot_open());
    return split;
  }();
  if (!parts) {
    log_event({"warn", "qv_store::store::reazioni", "reazione o voto illeggibile saltato", parts.error().text()});
    return std::nullopt;
  }
  return std::move(*parts);
}

// Records the account's verifying key under `chiave_account`, unless one is already there. It
// opens no transaction of its own, so the order matters: the key is written first and the marker
// deleted last, and a run stopped in between finds the key and only has the marker left to remove.
Result<void> impegna_chiave_account(Store& store) {
  QV_TRY(bool pending, marker_present(store, "SELECT COUNT(*) FROM meta WHERE k = 'chiave_account_da_impegnare'"));
  if (!pending) return {};
  auto identity = identity_load(store);
  // With no identity to load, the marker stays and the next call tries again.
  if (!identity) return {};
  QV_TRY(auto existing, meta_get(store, "chiave_account"));
  // A key already recorded is never replaced, even if it differs from the identity's.
  if (!existing) QV_TRY_VOID(meta_put(store, "chiave_account", identity->keys.verifying));
  return store.connection().exec("DELETE FROM meta WHERE k = 'chiave_account_da_impegnare'");
}

// The check outside the transaction spares the write lock when there is nothing to convert. VACUUM
// cannot run inside a transaction, so it follows the commit, and its failure does not undo the
// conversion.
Result<void> reindex_chi(Store& store) {
  QV_TRY(bool pending, marker_present(store, kChiMarker));
  if (!pending) return {};
  QV_TRY_VOID(in_write_transaction(store, reindex_body));
  // Rewrites the file so that no plain `who` stays in free pages.
  (void)store.connection().exec("VACUUM");
  return {};
}

// No VACUUM follows, unlike in reindex_chi: the contacts were sealed before the pass too, and
// under the same key.
Result<void> allarga_segnaposto(Store& store) {
  QV_TRY(bool pending, marker_present(store, kSegnapostoMarker));
  if (!pending) return {};
  return in_write_transaction(store, allarga_body);
}

Result<void> indicizza_uid(Store& store) {
  QV_TRY(bool pending, marker_present(store, kUidMarker));
  if (!pending) return {};
  return in_write_transaction(store, indicizza_uid_body);
}

// The VACUUM after the commit clears the free pages of blobs still sealed with the root key, which
// could otherwise be opened without the group's key. Its result is ignored, since the rows are
// already converted.
Result<void> risigilla_gruppi(Store& store) {
  QV_TRY(bool pending, marker_present(store, kGruppiMarker));
  if (!pending) return {};
  QV_TRY_VOID(in_write_transaction(store, risigilla_body));
  (void)store.connection().exec("VACUUM");
  return {};
}

// The records and the rows change in one transaction, so an announcement is never lost between the
// two places or owed in both.
Result<void> sposta_annunci(Store& store) {
  QV_TRY(bool pending, marker_present(store, kAnnunciMarker));
  if (!pending) return {};
  return in_write_transaction(store, sposta_annunci_body);
}

}  // namespace qv::store
