/*
 * Keeps two independent sets of meta rows by id: raw byte records under one prefix and user names
 * under the other. The names are checked as UTF-8 when read, not when written, and both the single
 * read and the listing go through that check.
 */
#include "qv/store/allegati/ritiri.hpp"

#include "qv/protocol/comune/utf8.hpp"
#include "qv/store/base/meta.hpp"

namespace qv::store {

namespace {

constexpr std::string_view kRitiri = "ritiri:";
constexpr std::string_view kDaRitirare = "da_ritirare:";

std::string pickup_key(std::string_view prefix, std::string_view id) { return std::string(prefix) + std::string(id); }

}  // namespace

Result<std::optional<Bytes>> ritiri_get(Store& store, std::string_view id) {
  using Out = std::optional<Bytes>;
  QV_TRY(auto value, meta_get(store, pickup_key(kRitiri, id)));
  if (!value) return Out{};
  return Out(Bytes(value->begin(), value->end()));
}

Result<void> set_ritiri(Store& store, std::string_view id, std::optional<ByteView> record) {
  // A record that is present but empty still goes to the put; only an absent one removes the row.
  if (record) return meta_put(store, pickup_key(kRitiri, id), *record);
  return meta_delete(store, pickup_key(kRitiri, id));
}

Result<std::optional<std::string>> da_ritirare_get(Store& store, std::string_view id) {
  using Out = std::optional<std::string>;
  QV_TRY(auto value, meta_get(store, pickup_key(kDaRitirare, id)));
  if (!value) return Out{};
  std::string username(value->begin(), value->end());
  // Bytes that are not UTF-8 read as if the row were missing, with no error.
  if (!protocol::is_utf8(username)) return Out{};
  return Out(std::move(username));
}

Result<void> da_ritirare_put(Store& store, std::string_view id, std::string_view username) {
  return meta_put(store, pickup_key(kDaRitirare, id), as_bytes(username));
}

Result<void> delete_da_ritirare(Store& store, std::string_view id) {
  return meta_delete(store, pickup_key(kDaRitirare, id));
}

Result<std::vector<std::pair<std::string, std::string>>> da_ritirare_list(Store& store) {
  std::vector<std::pair<std::string, std::string>> out;
  QV_TRY(auto keys, meta_keys_with_prefix(store, kDaRitirare));
  for (const auto& key : keys) {
    // The prefix comes off here and da_ritirare_get puts it back on; a name that it answers as
    // missing is left out of the list.
    auto id = key.substr(kDaRitirare.size());
    QV_TRY(auto username, da_ritirare_get(store, id));
    if (username) out.emplace_back(std::move(id), std::move(*username));
  }
  return out;
}

}  // namespace qv::store
