/*
 * Builds a JSON object member by member, through calls that can be chained. Every setter ends in
 * put, which keeps the members sorted and their keys unique, so the order of calls doesn't affect
 * the order of the result. Text setters also check for UTF-8 and note the first failure without
 * stopping the chain. That failure surfaces in take, while value hands the object over without
 * looking at it; both move the members out, so the builder is spent afterwards.
 */
#include "qv/varco/oggetto.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "qv/crypto/bytes.hpp"
#include "qv/regole/testo/caratteri.hpp"

namespace qv::varco {

std::string not_utf8_member(std::string_view key) { return fmt::format("il membro {} non e' un testo UTF-8 valido", key); }

json::Value text_value(std::string text) {
  json::Value v;
  v.data = std::move(text);
  return v;
}

json::Value texts_value(const std::vector<std::string>& texts) {
  json::Value v;
  auto& elementi = v.data.emplace<json::Value::Array>();
  for (const auto& t : texts) elementi.emplace_back().data = t;
  return v;
}

namespace {

template <class T>
json::Value scalar(T value) {
  json::Value v;
  v.data = value;
  return v;
}

}  // namespace

Oggetto& Oggetto::put(std::string_view key, json::Value value) {
  // The binary search relies on membri_ being sorted by key, which inserting at the found place
  // preserves. A repeated key replaces the value: putting "a" as 1 and then as 2 leaves one member
  // with 2.
  auto it = std::lower_bound(membri_.begin(), membri_.end(), key,
                             [](const json::Member& m, std::string_view k) { return m.key < k; });
  if (it != membri_.end() && it->key == key) {
    it->value = std::move(value);
  } else {
    // Inserting may move the storage, so the iterator has to be taken again from the result before
    // the value is written through it.
    it = membri_.insert(it, json::Member{std::string(key), {}});
    it->value = std::move(value);
  }
  return *this;
}

bool Oggetto::check_text(std::string_view key, std::string_view value) {
  if (regole::is_valid_utf8(as_bytes(value))) return true;
  // Only the first failure is kept, and it names the key, not the offending text.
  if (!guasto_) guasto_ = not_utf8_member(key);
  return false;
}

Oggetto& Oggetto::text(std::string_view key, std::string_view value) {
  // The outcome isn't needed here: the text is stored either way, and the noted failure makes take
  // refuse the object.
  check_text(key, value);
  return put(key, text_value(std::string(value)));
}

// With no value the key is left out altogether, whereas text_or_null writes it with null. The
// number setters follow the same two patterns.
Oggetto& Oggetto::text_if_some(std::string_view key, const std::optional<std::string>& value) {
  return value ? text(key, *value) : *this;
}

Oggetto& Oggetto::text_or_null(std::string_view key, const std::optional<std::string>& value) {
  return value ? text(key, *value) : put(key, json::Value{});
}

Oggetto& Oggetto::texts(std::string_view key, const std::vector<std::string>& values) {
  for (const auto& v : values) {
    // Stopping early loses nothing, since a later bad text couldn't replace the failure already
    // noted. The whole list is stored regardless.
    if (!check_text(key, v)) break;
  }
  return put(key, texts_value(values));
}

Oggetto& Oggetto::u64(std::string_view key, std::uint64_t value) { return put(key, scalar(value)); }

Oggetto& Oggetto::u64_if_some(std::string_view key, const std::optional<std::uint64_t>& value) {
  return value ? u64(key, *value) : *this;
}

Oggetto& Oggetto::u64_or_null(std::string_view key, const std::optional<std::uint64_t>& value) {
  return value ? u64(key, *value) : put(key, json::Value{});
}

Oggetto& Oggetto::i64(std::string_view key, std::int64_t value) { return put(key, scalar(value)); }

Oggetto& Oggetto::i64_or_null(std::string_view key, const std::optional<std::int64_t>& value) {
  return value ? i64(key, *value) : put(key, json::Value{});
}

Oggetto& Oggetto::flag_or_null(std::string_view key, const std::optional<bool>& value) {
  return value ? flag(key, *value) : put(key, json::Value{});
}

Oggetto& Oggetto::numbers(std::string_view key, const std::vector<std::int64_t>& values) {
  json::Value v;
  auto& elementi = v.data.emplace<json::Value::Array>();
  for (auto n : values) elementi.emplace_back().data = n;
  return put(key, std::move(v));
}

Oggetto& Oggetto::bytes(std::string_view key, const std::vector<std::uint8_t>& values) {
  json::Value v;
  auto& elementi = v.data.emplace<json::Value::Array>();
  // Bytes go out as an array of unsigned numbers, not as encoded text: 1 and 255 give [1,255].
  for (auto n : values) elementi.emplace_back().data = std::uint64_t{n};
  return put(key, std::move(v));
}

Oggetto& Oggetto::null(std::string_view key) { return put(key, json::Value{}); }

Oggetto& Oggetto::flag(std::string_view key, bool value) { return put(key, scalar(value)); }

// False writes nothing, so whoever reads the object has to take a missing key as false.
Oggetto& Oggetto::flag_if_true(std::string_view key, bool value) { return value ? flag(key, true) : *this; }

// Callable only on an expiring object, as in std::move(o).take(). The failure is checked before
// anything is moved.
std::expected<json::Value, std::string> Oggetto::take() && {
  if (guasto_) return std::unexpected(std::move(*guasto_));
  return std::move(*this).value();
}

json::Value Oggetto::value() && {
  json::Value v;
  v.data = std::move(membri_);
  return v;
}

}  // namespace qv::varco
