/*
 * Keeps what this device knows about the user's devices and the types shown for contacts, as JSON
 * values in meta. Collections are stored whole, so a change reads the value, edits it in memory
 * and writes it all back. The writers that compare first skip the write when nothing differs, and
 * those returning a bool say whether something changed. Values that do not parse read as missing,
 * so the next write replaces them.
 */
#include "qv/store/account/dispositivi.hpp"

#include <algorithm>
#include <string_view>

#include "qv/protocol/json.hpp"
#include "qv/store/base/meta.hpp"

namespace qv::store {

namespace {

constexpr std::string_view kQuesto = "questo_dispositivo_v1";
constexpr std::string_view kFratelli = "dispositivi_fratelli_v1";
constexpr std::string_view kEntrati = "dispositivi_entrati_v1";
constexpr std::string_view kAnnunciato = "dispositivo_annunciato_v1";
constexpr std::string_view kTipi = "tipi_dei_contatti_v1";
constexpr std::string_view kMostraTipi = "mostra_tipi_ai_contatti_v1";

using TipiDeiContatti = std::map<std::string, std::vector<std::string>>;

// The stored value as T; missing or unreadable is none.
template <class T>
Result<std::optional<T>> read_value(Store& store, std::string_view key) {
  QV_TRY(auto value, meta_get(store, key));
  if (!value) return std::optional<T>{};
  auto read = protocol::json::from_json<T>(as_text(*value));
  if (!read) return std::optional<T>{};
  return std::optional<T>(std::move(*read));
}

// Lets the update functions start from an empty collection on first use. An unreadable value also
// starts empty, and its old contents are gone after the next write.
template <class T>
Result<T> read_or_empty(Store& store, std::string_view key) {
  QV_TRY(auto value, read_value<T>(store, key));
  return std::move(value).value_or(T{});
}

template <class T>
Result<void> write_value(Store& store, std::string_view key, const T& value) {
  return meta_put(store, key, as_bytes(protocol::json::to_json(value)));
}

// Compares text forms, since the stored collections hold ids as text.
bool lists(std::span<const Uuid> ids, std::string_view text) {
  return std::any_of(ids.begin(), ids.end(), [&](const Uuid& id) { return id.text() == text; });
}

}  // namespace

Result<std::optional<protocol::InfoDispositivo>> questo_dispositivo_get(Store& store) {
  return read_value<protocol::InfoDispositivo>(store, kQuesto);
}

// With nothing stored the comparison is unequal, so the first put writes and returns true.
Result<bool> questo_dispositivo_put(Store& store, const protocol::InfoDispositivo& info) {
  QV_TRY(auto stored, questo_dispositivo_get(store));
  if (stored == info) return false;
  QV_TRY_VOID(write_value(store, kQuesto, info));
  return true;
}

Result<DispositiviFratelli> dispositivi_fratelli_get(Store& store) {
  return read_or_empty<DispositiviFratelli>(store, kFratelli);
}

Result<bool> dispositivo_fratello_put(Store& store, const Uuid& device, const protocol::InfoDispositivo& info) {
  QV_TRY(auto fratelli, dispositivi_fratelli_get(store));
  // try_emplace leaves an existing entry untouched and points to it, so one lookup covers the
  // three cases: a new device is added, a changed one is overwritten, and an equal one returns
  // false without a write.
  auto [at, added] = fratelli.try_emplace(device.text(), info);
  if (!added) {
    if (at->second == info) return false;
    at->second = info;
  }
  QV_TRY_VOID(write_value(store, kFratelli, fratelli));
  return true;
}

// Removes the devices not in the list and adds none, because a listed id comes without the
// information an entry needs; dispositivo_fratello_put does the adding. An empty list removes them
// all.
Result<void> dispositivi_fratelli_update(Store& store, std::span<const Uuid> listed) {
  QV_TRY(auto fratelli, dispositivi_fratelli_get(store));
  const auto removed = std::erase_if(fratelli, [&](const auto& entry) { return !lists(listed, entry.first); });
  if (removed == 0) return {};
  return write_value(store, kFratelli, fratelli);
}

Result<std::set<std::string>> dispositivi_entrati_get(Store& store) {
  return read_or_empty<std::set<std::string>>(store, kEntrati);
}

// Keeps the stored ids that are still present, then adds the new ones without checking them
// against present. With A and B stored, B and C present and C to add, the result is B and C. An id
// added while not present is dropped by the next update, unless it is present or added again by
// then.
Result<void> dispositivi_entrati_update(Store& store, std::span<const Uuid> to_add, std::span<const Uuid> present) {
  QV_TRY(auto stored, dispositivi_entrati_get(store));
  std::set<std::string> entrati;
  for (const auto& text : stored) {
    if (lists(present, text)) entrati.insert(text);
  }
  for (const auto& id : to_add) entrati.insert(id.text());
  if (entrati == stored) return {};
  return write_value(store, kEntrati, entrati);
}

Result<std::optional<DispositivoAnnunciato>> dispositivo_annunciato_get(Store& store) {
  return read_value<DispositivoAnnunciato>(store, kAnnunciato);
}

Result<void> dispositivo_annunciato_put(Store& store, const protocol::InfoDispositivo& info,
                                        std::span<const Uuid> reached) {
  DispositivoAnnunciato annunciato{info, {}};
  for (const auto& id : reached) annunciato.second.push_back(id.text());
  // Sorted so that the same devices reached in a different order give the same stored value.
  std::sort(annunciato.second.begin(), annunciato.second.end());
  return write_value(store, kAnnunciato, annunciato);
}

Result<std::optional<std::vector<std::string>>> tipi_dei_contatti_get(Store& store,
                                                                      const protocol::IdentityAddress& contact) {
  QV_TRY(auto tipi, read_or_empty<TipiDeiContatti>(store, kTipi));
  auto at = tipi.find(protocol::address_to_text(contact));
  if (at == tipi.end()) return std::optional<std::vector<std::string>>{};
  // The map is a local copy read from the store, so its list can be moved out.
  return std::optional<std::vector<std::string>>(std::move(at->second));
}

// An empty list erases the contact's entry, so tipi_dei_contatti_get then answers none and not an
// empty list. Erasing a contact that has no entry returns false and writes nothing.
Result<bool> tipi_dei_contatti_set(Store& store, const protocol::IdentityAddress& contact,
                                   const std::vector<std::string>& tipi) {
  QV_TRY(auto all, read_or_empty<TipiDeiContatti>(store, kTipi));
  const auto text = protocol::address_to_text(contact);
  auto at = all.find(text);
  if (tipi.empty()) {
    if (at == all.end()) return false;
    all.erase(at);
  } else if (at == all.end()) {
    all.emplace(text, tipi);
  } else {
    // The comparison follows the order of the list: the same types in another order count as a
    // change and are written.
    if (at->second == tipi) return false;
    at->second = tipi;
  }
  QV_TRY_VOID(write_value(store, kTipi, all));
  return true;
}

// Three answers: none when nothing is stored, so the caller can tell that from a choice; true when
// the first byte is 1; false for another byte.
Result<std::optional<bool>> mostra_tipi_ai_contatti_get(Store& store) {
  QV_TRY(auto value, meta_get(store, kMostraTipi));
  if (!value || value->empty()) return std::optional<bool>{};
  return std::optional<bool>((*value)[0] == 1);
}

}  // namespace qv::store
