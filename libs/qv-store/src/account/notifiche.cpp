/*
 * Holds a queue of notices as one JSON list in the meta table, along with the read receipt
 * choices. The queue is filled at the back and emptied from the front, being read and rewritten
 * whole each time. For receipts, a choice made for one peer wins over the global one.
 */
#include "qv/store/account/notifiche.hpp"

#include "qv/protocol/json.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/meta.hpp"

namespace qv::store {

namespace {

constexpr std::string_view kStatiPerIMiei = "stati_per_i_miei";
constexpr std::string_view kConfermePrefix = "conferme_lettura:";

Result<void> write_queue(Store& store, const std::vector<protocol::MessageBody>& queue) {
  return meta_put(store, kStatiPerIMiei, as_bytes(protocol::json::to_json(queue)));
}

}  // namespace

// A stored value that does not parse reads as an empty queue, so the next push starts a new one.
Result<std::vector<protocol::MessageBody>> stati_per_i_miei_get(Store& store) {
  QV_TRY(auto value, meta_get(store, kStatiPerIMiei));
  if (!value) return std::vector<protocol::MessageBody>{};
  auto queue = protocol::json::from_json<std::vector<protocol::MessageBody>>(
      as_text(*value));
  if (!queue) return std::vector<protocol::MessageBody>{};
  return std::move(*queue);
}

Result<void> stati_per_i_miei_push(Store& store, const protocol::MessageBody& notice) {
  QV_TRY(auto queue, stati_per_i_miei_get(store));
  queue.push_back(notice);
  return write_queue(store, queue);
}

Result<void> stati_per_i_miei_drop_front(Store& store, std::size_t n) {
  QV_TRY(auto queue, stati_per_i_miei_get(store));
  // Also keeps the erase below within range. With three notices, dropping 2 leaves one, and
  // dropping 3 or more removes the key altogether.
  if (n >= queue.size()) return meta_delete(store, kStatiPerIMiei);
  queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(n));
  return write_queue(store, queue);
}

// Receipts are on until a value says otherwise; only a first byte of 0 turns them off.
Result<bool> conferme_di_lettura_get(Store& store) {
  QV_TRY(auto value, meta_get(store, "conferme_di_lettura"));
  if (!value || value->empty()) return true;
  return (*value)[0] != 0;
}

Result<ConfermaLettura> conferme_lettura_peer_get(Store& store, std::string_view address_text) {
  QV_TRY(auto value, meta_get(store, std::string(kConfermePrefix) + peer_idx_of(store, address_text).hex()));
  // Anything but a single byte of 0 or 1 counts as Unset, which leaves the decision to the global
  // choice.
  if (!value || value->size() != 1) return ConfermaLettura::Unset;
  switch ((*value)[0]) {
    case 0: return ConfermaLettura::Off;
    case 1: return ConfermaLettura::On;
    default: return ConfermaLettura::Unset;
  }
}

// A read error at either step answers false, so no receipt is allowed on a setting that could not
// be read.
bool read_receipts_on(Store& store, std::string_view address_text) {
  auto own = conferme_lettura_peer_get(store, address_text);
  if (!own) return false;
  if (*own != ConfermaLettura::Unset) return *own == ConfermaLettura::On;
  auto global = conferme_di_lettura_get(store);
  return global && *global;
}

// Shares the prefix of the per-peer keys but is built from the group's index.
std::string conferme_lettura_group_key(const Store& store, std::string_view group_id) {
  return std::string(kConfermePrefix) + gruppo_idx_of(store, group_id).hex();
}

}  // namespace qv::store
