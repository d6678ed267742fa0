/*
 * Tracks uploads as JSON records in meta entries, one for each upload id. caricamento_put marks a
 * record in_attesa, and abandon_caricamento clears that flag and sets abbandonato. The sweeps
 * abandon records that are not in_attesa, and those whose id no waiting outgoing message names. An
 * abandoned record stays readable until delete_caricamento removes it.
 */
#include "qv/store/allegati/caricamenti.hpp"

#include "qv/protocol/json.hpp"
#include "qv/protocol/messaggi/sealed_message.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/base/sealed_blob.hpp"
#include "qv/store/messaggi/senza_frame.hpp"

namespace qv::store {

namespace {

constexpr std::string_view kUploadPrefix = "caricamento:";

std::string upload_key(std::string_view id) { return std::string(kUploadPrefix) + std::string(id); }

bool live(const protocol::CaricamentoSigillato& record) { return record.in_attesa && !record.abbandonato; }

// An unreadable record becomes an empty optional, which the readers treat as no upload.
// abandon_caricamento parses for itself because it has to report the failure.
std::optional<protocol::CaricamentoSigillato> parse(const SecretBytes& value) {
  auto record = protocol::json::from_json<protocol::CaricamentoSigillato>(
      as_text(value));
  if (!record) return std::nullopt;
  return std::move(*record);
}

Result<void> write(Store& store, std::string_view id, const protocol::CaricamentoSigillato& record) {
  return meta_put(store, upload_key(id), as_bytes(protocol::json::to_json(record)));
}

// The row's own attachment, else the one its body carries.
std::optional<std::string> attachment_of(const Key32& key, ByteView sealed) {
  // A body that does not open or parse counts as naming no attachment, so one bad row does not
  // fail the whole collection.
  auto plain = open_sealed_blob(key, sealed);
  if (!plain) return std::nullopt;
  auto view = protocol::json::from_json<protocol::SealedMessageAttachments>(
      as_text(*plain));
  if (!view) return std::nullopt;
  if (view->attachment) return view->attachment->id;
  if (view->speciale)
    if (auto* a = std::get_if<protocol::MessageBody::Attachment>(&view->speciale->value)) return a->attachment.id;
  return std::nullopt;
}

// A one-to-one row names its conversation by peer_idx, a group row by its group id.
struct WaitingRow {
  std::optional<IndiceCieco> peer_idx;
  std::string group_id;
  Bytes sealed;
};

// Both queries must give the conversation in column 0 and the sealed body in column 1, and take
// the three waiting states as ?1 to ?3. of_group says whether column 0 is a group id or a peer
// index.
Result<std::vector<WaitingRow>> waiting_rows(Store& store, std::string_view sql, bool of_group) {
  QV_TRY(auto stmt, store.connection().prepare(sql));
  stmt.bind_all(kInInvio, kInCoda, kNonInviato);
  return stmt.collect([of_group](const Statement& row) -> Result<WaitingRow> {
    WaitingRow r;
    if (of_group) {
      QV_TRY(r.group_id, row.text(0));
    } else {
      r.peer_idx = indice_cieco_at(row, 0);
    }
    QV_TRY(r.sealed, row.blob(1));
    return r;
  });
}

}  // namespace

// The record is built afresh, so whatever was stored under this id is replaced, its flags
// included.
Result<void> caricamento_put(Store& store, const Caricamento& upload) {
  protocol::CaricamentoSigillato record;
  record.gettone = upload.gettone;
  record.dichiarato = upload.dichiarato;
  record.in_un_colpo = upload.in_un_colpo;
  record.in_attesa = true;
  return write(store, upload.id, record);
}

Result<std::optional<Caricamento>> caricamento_get(Store& store, std::string_view id) {
  using Out = std::optional<Caricamento>;
  QV_TRY(auto value, meta_get(store, upload_key(id)));
  if (!value) return Out{};
  auto record = parse(*value);
  // An abandoned upload, or one that is only begun, looks the same to the caller as one that does
  // not exist.
  if (!record || !live(*record)) return Out{};
  return Out(Caricamento{std::string(id), record->gettone, record->dichiarato, record->in_un_colpo});
}

Result<bool> caricamento_clear_token(Store& store, std::string_view id, std::string_view token) {
  QV_TRY(auto upload, caricamento_get(store, id));
  // The token is dropped only if it is still the one the caller names, so a late call cannot wipe
  // a newer one. If "B" has replaced "A", clearing "A" returns false and leaves "B" in place.
  if (!upload || !upload->gettone || *upload->gettone != token) return false;
  upload->gettone.reset();
  // Going through caricamento_put sets in_attesa again, which changes nothing here because
  // caricamento_get returned a live upload.
  QV_TRY_VOID(caricamento_put(store, *upload));
  return true;
}

// Unlike caricamento_put, this does not set in_attesa, so caricamento_get does not return the
// upload until a put follows.
Result<void> caricamento_begin(Store& store, std::string_view id, const std::optional<std::string>& gettone,
                               std::uint64_t dichiarato) {
  protocol::CaricamentoSigillato record;
  record.gettone = gettone;
  record.dichiarato = dichiarato;
  return write(store, id, record);
}

Result<void> delete_caricamento(Store& store, std::string_view id) { return meta_delete(store, upload_key(id)); }

Result<std::vector<std::pair<std::string, protocol::CaricamentoSigillato>>> caricamenti_list(Store& store) {
  std::vector<std::pair<std::string, protocol::CaricamentoSigillato>> out;
  QV_TRY(auto keys, meta_keys_with_prefix(store, kUploadPrefix));
  for (const auto& key : keys) {
    QV_TRY(auto value, meta_get(store, key));
    // The entry may have gone since the keys were listed. That is no error, and a record that does
    // not parse is left out too.
    if (!value) continue;
    // The prefix is cut off again, so "caricamento:x7" is listed as "x7", the form the other
    // functions take.
    if (auto record = parse(*value)) out.emplace_back(key.substr(kUploadPrefix.size()), std::move(*record));
  }
  return out;
}

Result<void> abandon_caricamento(Store& store, std::string_view id) {
  QV_TRY(auto value, meta_get(store, upload_key(id)));
  // Abandoning an unknown id succeeds without writing anything.
  if (!value) return {};
  auto record = protocol::json::from_json<protocol::CaricamentoSigillato>(
      as_text(*value));
  if (!record) return std::unexpected(StoreError::serialization(record.error().text()));
  // Only the two flags change, so token and declared size can still be read through
  // abandoned_upload_of.
  record->abbandonato = true;
  record->in_attesa = false;
  return write(store, id, *record);
}

Result<std::vector<std::pair<std::string, protocol::CaricamentoSigillato>>> caricamenti_abandoned(Store& store) {
  QV_TRY(auto uploads, caricamenti_list(store));
  std::erase_if(uploads, [](const auto& upload) { return !upload.second.abbandonato; });
  return uploads;
}

// The counterpart of caricamento_get for abandoned records. A record is never returned by both,
// because a live one must not be abbandonato.
Result<std::optional<Caricamento>> abandoned_upload_of(Store& store, std::string_view id) {
  using Out = std::optional<Caricamento>;
  QV_TRY(auto value, meta_get(store, upload_key(id)));
  if (!value) return Out{};
  auto record = parse(*value);
  if (!record || !record->abbandonato) return Out{};
  return Out(Caricamento{std::string(id), record->gettone, record->dichiarato, record->in_un_colpo});
}

// Works in two steps and returns their sum. The loop takes the records that are not in_attesa; the
// second call takes the live ones that no waiting message names. No record falls in both groups,
// so 2 from the loop and 1 from the call give 3.
Result<std::uint64_t> abandon_stale_uploads(Store& store) {
  QV_TRY(auto uploads, caricamenti_list(store));
  std::uint64_t count = 0;
  for (const auto& [id, record] : uploads) {
    if (record.in_attesa) continue;
    QV_TRY_VOID(abandon_caricamento(store, id));
    ++count;
  }
  // This keep accepts no id, so only a waiting message can hold a live upload back.
  QV_TRY(auto unreferenced, caricamenti_abandon_unreferenced(store, [](std::string_view) { return false; }));
  return count + unreferenced.size();
}

// Returns the ids it abandoned. An upload survives if keep accepts its id or if a message still
// waiting to be sent names it.
Result<std::vector<std::string>> caricamenti_abandon_unreferenced(Store& store,
                                                                 const std::function<bool(std::string_view)>& keep) {
  QV_TRY(auto uploads, caricamenti_list(store));
  std::vector<std::string> candidates;
  for (const auto& [id, record] : uploads)
    if (live(record) && !keep(id)) candidates.push_back(id);
  std::vector<std::string> abandoned;
  // Leaving early avoids the costly part, since finding the awaited ids means opening the body of
  // each waiting message.
  if (candidates.empty()) return abandoned;
  QV_TRY(auto awaiting, attachment_ids_awaiting_send(store));
  for (const auto& id : candidates) {
    if (awaiting.contains(id)) continue;
    QV_TRY_VOID(abandon_caricamento(store, id));
    abandoned.push_back(id);
  }
  return abandoned;
}

// The attachment id is inside the sealed body, so the query can only narrow the rows by direction
// and state, and each one is then opened with its conversation's key. The set merges messages that
// name the same attachment.
Result<std::set<std::string>> attachment_ids_awaiting_send(Store& store) {
  std::set<std::string> out;
  QV_TRY(auto one_to_one, waiting_rows(store,
                                       "SELECT peer_idx, sealed_body FROM messages\n"
                                       "WHERE outgoing = 1 AND state IN (?1, ?2, ?3)",
                                       false));
  QV_TRY(auto groups, waiting_rows(store,
                                   "SELECT group_id, sealed FROM group_messages\n"
                                   "WHERE outgoing = 1 AND state IN (?1, ?2, ?3)",
                                   true));
  for (const auto& row : one_to_one) {
    QV_TRY(auto key, key_slot_lookup(store, row.peer_idx));
    // Without the conversation's key the body cannot be opened, so the row adds no id.
    if (!key) continue;
    if (auto id = attachment_of(key->expose(), row.sealed)) out.insert(std::move(*id));
  }
  for (const auto& row : groups) {
    QV_TRY(auto key, scope_key_get(store, scope_gruppo(row.group_id)));
    if (!key) continue;
    if (auto id = attachment_of(key->expose(), row.sealed)) out.insert(std::move(*id));
  }
  return out;
}

Result<bool> attachment_awaits_send(Store& store, std::string_view id) {
  // Builds the whole set to answer for one id; to test many, call attachment_ids_awaiting_send
  // once and look them up there.
  QV_TRY(auto awaiting, attachment_ids_awaiting_send(store));
  return awaiting.contains(std::string(id));
}

}  // namespace qv::store
