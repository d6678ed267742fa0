/*
 * Keeps the view-once registers, which are JSON lists in the meta table. Two hold signals still to
 * be sent, and entries leave them once told. The third holds view reports that came before their
 * message: recording merges them per message, applying folds them into the message when it
 * arrives, and removal is a separate step afterwards. Changes read the whole list, edit it and
 * write it back, so they belong in one transaction if others may write too.
 */
#include <algorithm>

#include "qv/store/messaggi/a_vista.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/base/log.hpp"
#include "qv/store/base/meta_json.hpp"
#include "qv/store/base/recupero.hpp"
#include "qv/store/allegati/ritiri.hpp"

namespace qv::store {

namespace {

namespace json = protocol::json;
using Pending = std::vector<protocol::VisioneInAttesa>;

bool names(const protocol::VisioneInAttesa& entry, std::string_view conversazione, bool gruppo,
           std::string_view uid) {
  // All three parts are needed: the flag keeps a group and a peer with the same identifier text
  // apart.
  return entry.gruppo == gruppo && entry.conversazione == conversazione && entry.uid == uid;
}

template <class T>
Result<std::vector<T>> read_list(Store& store, std::string_view key) {
  QV_TRY(auto list, meta_get_json<std::vector<T>>(store, key));
  // A register never written reads as an empty list.
  return std::move(list).value_or(std::vector<T>{});
}

// Removes the entries equal to `entry`; writes only when one went.
template <class T>
Result<void> remove_told(Store& store, std::string_view key, const T& entry) {
  QV_TRY(auto list, read_list<T>(store, key));
  if (std::erase(list, entry) == 0) return {};
  return meta_register_put(store, key, list);
}

}  // namespace

namespace detail {

// Returns how many names were really added, which a_vista_count_views uses to detect a change.
// With "a" present, the input "a", "", "b", "b" adds only "b" and returns 1.
std::size_t a_vista_add_openers(std::vector<std::string>& aperte, std::span<const std::string> nuove) {
  std::size_t added = 0;
  for (const auto& opener : nuove) {
    // Openers beyond the cap are ignored without an error.
    if (aperte.size() >= kMaxAperte) break;
    if (opener.empty() || std::find(aperte.begin(), aperte.end(), opener) != aperte.end()) continue;
    aperte.push_back(opener);
    ++added;
  }
  return added;
}

}  // namespace detail

Result<std::vector<protocol::MessageBody>> a_vista_views_to_tell(Store& store) {
  return read_list<protocol::MessageBody>(store, kVisioniDaDire);
}

Result<void> a_vista_view_told(Store& store, const protocol::MessageBody& body) {
  return remove_told(store, kVisioniDaDire, body);
}

Result<std::vector<protocol::ApertaDaDire>> a_vista_openings_to_tell(Store& store) {
  return read_list<protocol::ApertaDaDire>(store, kAperteDaDire);
}

Result<void> a_vista_opening_told(Store& store, const protocol::ApertaDaDire& entry) {
  return remove_told(store, kAperteDaDire, entry);
}

Result<std::vector<protocol::VisioneInAttesa>> pending_a_vista_views_read(Store& store) {
  QV_TRY(auto value, meta_get(store, kVisioniInAttesa));
  if (!value) return Pending{};
  // Unreadable JSON counts as an empty list so that one damaged entry does not block incoming
  // messages; the next record then overwrites it. Database errors are still returned.
  auto list = json::from_json<Pending>(as_text(*value));
  if (!list) {
    // The reader's text may quote the entries (addresses, uids): it stays out of the log.
    log_event({"warn", "qv_store::store::a_vista", "visioni in attesa illeggibili: lette come vuote",
               "errore di serializzazione"});
    return Pending{};
  }
  return std::move(*list);
}

Result<void> pending_a_vista_view_record(Store& store, std::string_view conversazione, bool gruppo,
                                         std::string_view uid, std::uint8_t rimaste,
                                         std::span<const std::string> aperte) {
  if (uid.empty()) return {};
  QV_TRY(auto list, pending_a_vista_views_read(store));
  auto entry = std::find_if(list.begin(), list.end(), [&](const auto& e) { return names(e, conversazione, gruppo, uid); });
  if (entry == list.end()) {
    // The limit stops new entries only; reports for a message already listed can still be merged.
    if (list.size() >= kMaxVisioniInAttesa) return std::unexpected(StoreError(StoreError::Kind::TooManyViewSignals));
    entry = list.insert(list.end(), protocol::VisioneInAttesa{std::string(conversazione), gruppo, std::string(uid), rimaste, {}});
  }
  // Reports may come in any order and the lowest count is kept: 2 then 1, or 1 then 2, both leave
  // 1.
  entry->rimaste = std::min(entry->rimaste, rimaste);
  detail::a_vista_add_openers(entry->aperte, aperte);
  auto text = json::to_json(list);
  // Measured on the whole list after merging and before writing, so a refusal leaves the stored
  // register as it was.
  if (text.size() > kMaxTestoVisioniInAttesa)
    return std::unexpected(StoreError(StoreError::Kind::TooManyViewSignals));
  return meta_put(store, kVisioniInAttesa, as_bytes(text));
}

// Lowers the count in a_vista, may clear rif, and returns the openers for the caller to store in
// the message. The pending entry stays until pending_a_vista_view_remove is called, so a failed
// save of the message does not lose it.
Result<std::vector<std::string>> pending_a_vista_views_apply(Store& store, std::string_view conversazione, bool gruppo,
                                                             std::string_view uid,
                                                             std::optional<protocol::AVista>& a_vista,
                                                             std::optional<protocol::AttachmentRef>& rif) {
  std::vector<std::string> aperte;
  QV_TRY(auto list, pending_a_vista_views_read(store));
  auto entry = std::find_if(list.begin(), list.end(), [&](const auto& e) { return names(e, conversazione, gruppo, uid); });
  if (entry == list.end()) return aperte;
  // Taken now because counting may clear rif.
  auto blob = rif ? std::optional<std::string>(rif->id) : std::nullopt;
  auto counted = a_vista_count_views(a_vista, rif, aperte, entry->rimaste, entry->aperte);
  // Only when the last view is used up in a one-to-one chat is the blob noted for withdrawal,
  // under the contact's username; with no such contact it is not noted.
  if (counted && !gruppo && counted->rif_tolto && blob) {
    QV_TRY(auto contact, get_contact(store, conversazione));
    if (contact) QV_TRY_VOID(da_ritirare_put(store, *blob, contact->username));
  }
  return aperte;
}

Result<void> pending_a_vista_view_remove(Store& store, std::string_view conversazione, bool gruppo,
                                         std::string_view uid) {
  QV_TRY(auto list, pending_a_vista_views_read(store));
  // Finding no entry is a success and avoids a needless write.
  if (std::erase_if(list, [&](const auto& e) { return names(e, conversazione, gruppo, uid); }) == 0) return {};
  return meta_register_put(store, kVisioniInAttesa, list);
}

Result<void> pending_a_vista_views_delete(Store& store, std::string_view conversazione, bool gruppo,
                                          std::optional<std::span<const std::string>> uids) {
  QV_TRY(auto list, pending_a_vista_views_read(store));
  auto selected = [&](const protocol::VisioneInAttesa& e) {
    if (e.gruppo != gruppo || e.conversazione != conversazione) return false;
    // Without uids the whole conversation is selected; an empty list of uids selects nothing.
    return !uids || std::find(uids->begin(), uids->end(), e.uid) != uids->end();
  };
  // Leaves before the maintenance token is renewed, so a deletion that finds nothing changes
  // nothing in the store.
  if (std::none_of(list.begin(), list.end(), selected)) return {};
  // The entries name messages of a conversation being erased.
  QV_TRY_VOID(maintenance_token_renew(store));
  std::erase_if(list, selected);
  return meta_register_put(store, kVisioniInAttesa, list);
}

}  // namespace qv::store
