/*
 * Keeps two lists of attachment ids in the meta rows, a bounded queue and a list of timed
 * removals, plus one record for each message row given a timed attachment. A change to a list
 * reads it whole, edits it in memory and writes it back. Ids leave the timed list one by one or
 * all at once, and its row goes away with the last of them.
 */
#include "qv/store/allegati/orfani.hpp"

#include <algorithm>
#include <unordered_set>

#include "qv/store/base/meta_json.hpp"

namespace qv::store {

namespace {

using Ids = std::vector<std::string>;

bool holds_attachment(std::span<const std::string> ids, std::string_view id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// A missing row and a value that is not a list of texts both read as an empty list.
Result<Ids> read_ids(Store& store, std::string_view key) {
  QV_TRY(auto ids, meta_get_json<Ids>(store, key));
  return std::move(ids).value_or(Ids{});
}

}  // namespace

Result<void> orphan_queue_add(Store& store, std::span<const std::string> ids) {
  if (ids.empty()) return {};
  QV_TRY(auto queue, read_ids(store, kOrfaniDaGuardare));
  // The set serves only the duplicate check; the vector keeps the order of arrival. With a and b
  // queued, adding b, c, c leaves a, b, c, and b keeps its old place.
  std::unordered_set<std::string> queued(queue.begin(), queue.end());
  for (const auto& id : ids)
    if (queued.insert(id).second) queue.push_back(id);
  // The oldest ids are at the front, so they are the ones dropped: a queue three over kMaxOrfani
  // loses its first three.
  if (queue.size() > kMaxOrfani)
    queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(queue.size() - kMaxOrfani));
  return meta_put_json(store, kOrfaniDaGuardare, queue);
}

Result<void> orphan_queue_remove(Store& store, std::span<const std::string> ids) {
  QV_TRY(auto queue, read_ids(store, kOrfaniDaGuardare));
  std::erase_if(queue, [&](const std::string& id) { return holds_attachment(ids, id); });
  return meta_register_put(store, kOrfaniDaGuardare, queue);
}

Result<std::vector<std::string>> orphan_queue_read(Store& store) { return read_ids(store, kOrfaniDaGuardare); }

Result<std::vector<std::string>> timed_removals_read(Store& store) {
  return read_ids(store, kAllegatiATempoDaTogliere);
}

Result<void> timed_removal_done(Store& store, std::string_view id) {
  QV_TRY(auto list, meta_get_json<Ids>(store, kAllegatiATempoDaTogliere));
  if (!list) return {};
  // The id was not in the list, so the stored row already holds and is not written again.
  if (std::erase(*list, id) == 0) return {};
  if (list->empty()) return timed_removals_clear(store);
  return meta_put_json(store, kAllegatiATempoDaTogliere, *list);
}

Result<void> timed_removals_clear(Store& store) { return meta_delete(store, kAllegatiATempoDaTogliere); }

// The flag keeps a group row and a one-to-one row with the same number apart: group row 42 ends in
// "1:42", one-to-one row 42 in "0:42".
std::string allegato_a_tempo_key(bool gruppo, std::int64_t riga) {
  // GCC 12 -O2 falsely reports this string join out of bounds (the PCH drops libstdc++'s pragma).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
  return std::string(kAllegatoATempoPrefix) + (gruppo ? "1:" : "0:") + std::to_string(riga);
#pragma GCC diagnostic pop
}

Result<void> timed_attachment_put(Store& store, std::optional<std::string_view> group_id, std::int64_t riga,
                                  const std::optional<protocol::ATempo>& a_tempo,
                                  std::optional<std::string_view> blob, bool mio) {
  // Without a timing, or with one already marked scaduto, no record is written and the call still
  // succeeds.
  if (!a_tempo || a_tempo->scaduto) return {};
  protocol::AllegatoATempo record;
  record.scade = a_tempo->scade_alle_ms;
  if (group_id) record.gruppo = std::string(*group_id);
  if (blob) record.blob = std::string(*blob);
  record.mio = mio;
  return meta_put_json(store, allegato_a_tempo_key(group_id.has_value(), riga), record);
}

std::optional<std::string> blob_id_of_refs(const std::optional<protocol::AttachmentRef>& attachment,
                                           const std::optional<protocol::AttachmentRef>& a_vista_rif) {
  if (attachment) return attachment->id;
  if (a_vista_rif) return a_vista_rif->id;
  return std::nullopt;
}

}  // namespace qv::store
