/*
 * Keeps numbered transition values for each group as entries of the shared meta table. The group
 * and the sequence number live in the key itself, so single entries are reached by building the
 * key and lists are obtained by scanning a key prefix and cutting the keys apart again. Both
 * listings rely on the scan returning keys in sorted order.
 */
#include "qv/store/gruppi/transizioni.hpp"

#include "base/decimale.hpp"
#include "qv/store/gruppi/gruppi.hpp"
#include "qv/store/base/meta.hpp"

namespace qv::store {

namespace {

constexpr std::string_view kTransitionPrefix = "transizione:";

// By substr rather than GLOB: a group identifier is matched as it stands.
Result<std::vector<std::string>> keys_after(Store& store, std::string_view prefix) {
  QV_TRY(auto stmt, store.connection().prepare("SELECT k FROM meta WHERE substr(k, 1, ?1) = ?2 ORDER BY k"));
  stmt.bind_all(static_cast<std::int64_t>(prefix.size()), prefix);
  return stmt.collect([](const Statement& row) { return row.text(0); });
}

}  // namespace

std::string transizione_key(std::string_view group_id, std::uint64_t seq) {
  // Twenty digits hold the largest 64-bit number, so text order equals numeric order: 9 ends in
  // ...09 and sorts before 10. Without the padding "10" would come first.
  return fmt::format("{}{}:{:020}", kTransitionPrefix, group_id, seq);
}

Result<std::optional<std::string>> transizione_get(Store& store, std::string_view group_id, std::uint64_t seq) {
  QV_TRY(auto value, meta_get(store, transizione_key(group_id, seq)));
  // A missing entry gives an empty optional, whereas a value refused by utf8_payload gives an
  // error.
  if (!value) return std::optional<std::string>{};
  QV_TRY(auto text, detail::utf8_payload(*value));
  return std::optional<std::string>(std::move(text));
}

Result<void> transizione_put(Store& store, std::string_view group_id, std::uint64_t seq, ByteView value) {
  return meta_put(store, transizione_key(group_id, seq), value);
}

Result<void> transizione_delete(Store& store, std::string_view group_id, std::uint64_t seq) {
  return meta_delete(store, transizione_key(group_id, seq));
}

Result<std::vector<std::uint64_t>> transizioni_of_group(Store& store, std::string_view group_id) {
  // The closing colon keeps group "ab" from also matching the keys of "abc".
  auto prefix = fmt::format("{}{}:", kTransitionPrefix, group_id);
  QV_TRY(auto keys, keys_after(store, prefix));
  std::vector<std::uint64_t> out;
  for (const auto& key : keys)
    if (auto seq = parse_decimal<std::uint64_t>(std::string_view(key).substr(prefix.size()))) out.push_back(*seq);
  return out;
}

Result<std::vector<std::string>> transizioni_all(Store& store) {
  QV_TRY(auto keys, keys_after(store, kTransitionPrefix));
  std::vector<std::string> out;
  for (const auto& key : keys) {
    auto rest = std::string_view(key).substr(kTransitionPrefix.size());
    auto colon = rest.find(':');
    if (colon == std::string_view::npos) continue;
    auto group = rest.substr(0, colon);
    // Comparing with the last entry is enough to remove duplicates, because sorting puts all keys
    // of one group side by side.
    if (out.empty() || out.back() != group) out.emplace_back(group);
  }
  return out;
}

}  // namespace qv::store
