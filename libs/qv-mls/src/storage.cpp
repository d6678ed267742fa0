/*
 * Keeps a map from byte keys to secret values in memory behind a shared mutex: readers share it,
 * writers hold it alone. serialize and deserialize turn the whole map into nested length-prefixed
 * bytes and back. Keys that belong to a group are text made by group_key, and group_id_of_key
 * parses them back so that erase_group can find a group's entries without an index.
 */
#include "qv/mls/storage.hpp"

#include <algorithm>
#include <charconv>
#include <mutex>

#include <fmt/ranges.h>

#include "qv/crypto/cursor.hpp"
#include "qv/mls/tls.hpp"

namespace qv::mls {
std::optional<SecretBytes> Storage::get(ByteView key) const {
  std::shared_lock lock(mutex_);
  auto it = entries_.find(Bytes(key.begin(), key.end()));
  if (it == entries_.end()) return std::nullopt;
  // Returns a copy, so the caller holds no reference into the map after the lock is released.
  return it->second;
}

void Storage::put(Bytes key, SecretBytes value) {
  std::unique_lock lock(mutex_);
  entries_.insert_or_assign(std::move(key), std::move(value));
}

void Storage::erase(ByteView key) {
  std::unique_lock lock(mutex_);
  entries_.erase(Bytes(key.begin(), key.end()));
}

// Visits every entry. Keys that don't parse as group keys are left alone, and a key with more text
// after the closing bracket is erased along with its group.
void Storage::erase_group(ByteView group_id) {
  std::unique_lock lock(mutex_);
  std::erase_if(entries_, [&](const auto& entry) {
    const auto id = group_id_of_key(entry.first);
    return id && std::ranges::equal(*id, group_id);
  });
}

Storage::Map Storage::entries() const {
  std::shared_lock lock(mutex_);
  return entries_;
}

void Storage::replace(Map entries) {
  std::unique_lock lock(mutex_);
  entries_ = std::move(entries);
}

std::expected<SecretBytes, MlsError> Storage::serialize() const {
  std::shared_lock lock(mutex_);
  tls::Writer w;
  w.nested([&](tls::Writer& list) {
    for (const auto& [key, value] : entries_) {
      list.vector(key);
      list.vector(value);
    }
  });
  return w.finish_secret();
}

// Builds a separate map and leaves entries_ untouched, so bad input can't damage a live store. If
// a key occurs twice, the later value wins.
std::expected<Storage::Map, MlsError> Storage::deserialize(ByteView bytes) {
  tls::Reader r(bytes);
  QV_TRY(const auto body, r.vector());
  if (!r.at_end()) return std::unexpected(MlsError::decode("byte dopo il magazzino"));
  tls::Reader list(body);
  Map out;
  while (!list.at_end()) {
    QV_TRY(const auto key, list.vector());
    QV_TRY(const auto value, list.vector());
    out.insert_or_assign(Bytes(key.begin(), key.end()), SecretBytes(value.begin(), value.end()));
  }
  return out;
}

// Bytes are written as decimal numbers: the id 01 ff gives the label followed by [1,255], and an
// empty id gives [].
Bytes group_key(std::string_view label, ByteView group_id) {
  ByteWriter out;
  out.text(label).text(fmt::format("[{}]", fmt::join(group_id, ",")));
  return out.finish();
}

std::optional<Bytes> group_id_of_key(ByteView key) {
  const std::string_view text(reinterpret_cast<const char*>(key.data()), key.size());
  const auto start = text.find('[');
  if (start == std::string_view::npos) return std::nullopt;
  const auto label = text.substr(0, start);
  // A bracket alone proves nothing, as key_package_key appends raw bytes that may contain one; the
  // text before it must be a known group label.
  if (std::ranges::find(storage_label::kGroupLabels, label) == std::end(storage_label::kGroupLabels)) return std::nullopt;
  // The array as group_key writes it; what follows its closing bracket is not part of the id.
  auto rest = text.substr(start + 1);
  Bytes out;
  if (!rest.empty() && rest.front() == ']') return out;
  while (true) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    // Rejects a missing number, as in [1,] or [,1], and a value that doesn't fit a byte, such as
    // 300.
    if (error != std::errc{} || value > 0xff) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(value));
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
    if (rest.empty()) return std::nullopt;
    const char separator = rest.front();
    rest.remove_prefix(1);
    if (separator == ']') return out;
    if (separator != ',') return std::nullopt;
  }
}

Bytes key_package_key(ByteView reference) {
  ByteWriter out;
  out.text(storage_label::kKeyPackage).bytes(reference);
  return out.finish();
}

}  // namespace qv::mls
