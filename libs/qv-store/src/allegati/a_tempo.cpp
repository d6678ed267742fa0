/*
 * Expires timed attachments whose moment has come. Each has a meta record whose key names a
 * message row; when it is due, one transaction empties the message, queues the blob as an orphan,
 * also queues it for the service if the record is marked mio, and deletes the record. As that
 * delete is part of the same transaction, a failed attempt leaves the record for the next run.
 */
#include "qv/store/allegati/a_tempo.hpp"

#include <algorithm>
#include <charconv>

#include "qv/store/allegati/orfani.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/base/meta_json.hpp"
#include "qv/store/messaggi/messaggi.hpp"

namespace qv::store {

namespace {

struct Riga {
  bool gruppo = false;
  std::int64_t id = 0;
};

// "allegato_a_tempo:" then 0 or 1, ":" and the row id.
std::optional<Riga> row_of_key(std::string_view key) {
  // The key must start with the prefix, as those from meta_keys_with_prefix do.
  key.remove_prefix(kAllegatoATempoPrefix.size());
  if (key.size() < 3 || (key[0] != '0' && key[0] != '1') || key[1] != ':') return std::nullopt;
  Riga riga{key[0] == '1', 0};
  const auto* fine = key.data() + key.size();
  // The number must reach the end of the key: after the prefix, "1:42" gives group row 42, while
  // "1:42x" is refused.
  if (auto [p, ec] = std::from_chars(key.data() + 2, fine, riga.id); ec != std::errc{} || p != fine) return std::nullopt;
  return riga;
}

template <class Message>
bool names_blob(const Message& m, const std::string& blob) {
  const auto id = blob_id_of_refs(m.attachment, m.a_vista_rif);
  // The row id alone is not enough: the message must still be timed and name the recorded blob, or
  // expire_row leaves it alone.
  return m.a_tempo && id && *id == blob;
}

// Call this only after names_blob has returned true, because a_tempo must be set.
template <class Message>
void mark_expired(Message& m) {
  m.attachment.reset();
  m.a_vista_rif.reset();
  m.body.clear();
  if constexpr (requires { m.anteprima; }) m.anteprima.reset();
  m.a_tempo->scaduto = true;
}

Result<void> expire_row(Store& store, const Riga& riga, const protocol::AllegatoATempo& record) {
  if (riga.gruppo) {
    if (!record.gruppo) return {};
    QV_TRY(auto loaded, a_vista_group_message_load(store, *record.gruppo, riga.id));
    if (!loaded || !names_blob(loaded->message, *record.blob)) return {};
    mark_expired(loaded->message);
    return a_vista_group_message_reseal(store, riga.id, loaded->key.expose(), loaded->message);
  }
  QV_TRY(auto loaded, a_vista_message_load(store, riga.id));
  if (!loaded || !names_blob(loaded->message, *record.blob)) return {};
  mark_expired(loaded->message);
  return a_vista_message_reseal(store, riga.id, loaded->key.expose(), loaded->message);
}

Result<void> queue_for_the_service(Store& store, const std::string& blob) {
  QV_TRY(auto ids, timed_removals_read(store));
  // A blob already in the list is not added twice.
  if (std::find(ids.begin(), ids.end(), blob) != ids.end()) return {};
  ids.push_back(blob);
  return meta_put_json(store, kAllegatiATempoDaTogliere, ids);
}

Result<void> expire_one(Store& store, const std::string& key, const Riga& riga, const protocol::AllegatoATempo& record) {
  if (record.blob) {
    QV_TRY_VOID(expire_row(store, riga, record));
    const std::vector<std::string> blob{*record.blob};
    QV_TRY_VOID(orphan_queue_add(store, blob));
    if (record.mio) {
      QV_TRY_VOID(queue_for_the_service(store, *record.blob));
    }
  }
  return meta_delete(store, key);
}

}  // namespace

Result<std::size_t> expire_timed_attachments(Store& store, std::uint64_t now_ms) {
  QV_TRY(auto keys, meta_keys_with_prefix(store, kAllegatoATempoPrefix));
  std::size_t scaduti = 0;
  for (const auto& key : keys) {
    QV_TRY(auto record, meta_get_json<protocol::AllegatoATempo>(store, key));
    const auto riga = row_of_key(key);
    // A record that does not read names nothing that could expire.
    if (!record || !riga) {
      QV_TRY_VOID(meta_delete(store, key));
      continue;
    }
    // The limit itself counts as expired: at now_ms 1000, a scade of 1000 is handled and one of
    // 1001 waits.
    if (record->scade > now_ms) continue;
    QV_TRY_VOID(in_write_transaction(store, [&](Store& s) { return expire_one(s, key, *riga, *record); }));
    ++scaduti;
  }
  return scaduti;
}

}  // namespace qv::store
