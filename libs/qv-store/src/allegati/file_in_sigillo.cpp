/*
 * Keeps FileInSigillo records as JSON in meta rows, one per id under a shared prefix. Putting,
 * deleting and listing all build on that prefix, so it must stay the same for stored rows to be
 * found.
 */
#include "qv/store/allegati/file_in_sigillo.hpp"

#include "qv/protocol/json.hpp"
#include "qv/store/base/meta.hpp"

namespace qv::store {

namespace {

constexpr std::string_view kPrefissoDelSigillo = "sigillo:";

std::string chiave_del_sigillo(std::string_view id) { return std::string(kPrefissoDelSigillo) + std::string(id); }

}  // namespace

Result<void> file_in_sigillo_put(Store& store, std::string_view id, const protocol::FileInSigillo& file) {
  return meta_put(store, chiave_del_sigillo(id), as_bytes(protocol::json::to_json(file)));
}

Result<void> file_in_sigillo_delete(Store& store, std::string_view id) { return meta_delete(store, chiave_del_sigillo(id)); }

Result<std::vector<std::pair<std::string, protocol::FileInSigillo>>> files_in_sigillo(Store& store) {
  std::vector<std::pair<std::string, protocol::FileInSigillo>> out;
  QV_TRY(auto keys, meta_keys_with_prefix(store, kPrefissoDelSigillo));
  for (const auto& key : keys) {
    QV_TRY(auto value, meta_get(store, key));
    if (!value) continue;
    // Text that does not parse is left out of the list, while a failed read ends the whole call.
    // The id is the key without its prefix: "sigillo:ab" gives "ab".
    auto file = protocol::json::from_json<protocol::FileInSigillo>(as_text(*value));
    if (file) out.emplace_back(key.substr(kPrefissoDelSigillo.size()), std::move(*file));
  }
  return out;
}

}  // namespace qv::store
