/*
 * Finds and inserts members of a JSON object held as a key-sorted sequence. Reads scan it from the
 * start and give null or nullopt when the key is missing or its value has another type.
 */
#include "comandi/membri_degli_eventi.hpp"

#include <algorithm>

namespace qv::desktop {

namespace json = protocol::json;

json::Value::Object* members_of(json::Value& oggetto) { return std::get_if<json::Value::Object>(&oggetto.data); }

// The pointer looks into `membri` itself: do not keep it across a put_member on the same object.
const json::Value* member_of(json::Value::Object& membri, std::string_view chiave) {
  auto it = std::find_if(membri.begin(), membri.end(), [&](const json::Member& m) { return m.key == chiave; });
  return it == membri.end() ? nullptr : &it->value;
}

const std::string* text_of(json::Value::Object& membri, std::string_view chiave) {
  const auto* v = member_of(membri, chiave);
  return v ? std::get_if<std::string>(&v->data) : nullptr;
}

std::optional<std::int64_t> row_named(json::Value::Object& membri, std::string_view chiave) {
  const auto* v = member_of(membri, chiave);
  if (v == nullptr) return std::nullopt;
  if (const auto* n = std::get_if<std::int64_t>(&v->data)) return *n;
  if (const auto* u = std::get_if<std::uint64_t>(&v->data)) {
    // Above INT64_MAX the cast would turn negative: 18446744073709551615 would become row -1.
    if (*u <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(*u);
  }
  return std::nullopt;
}

void put_member(json::Value::Object& membri, std::string chiave, json::Value valore) {
  // With keys a and c, b goes in before c.
  auto it = std::lower_bound(membri.begin(), membri.end(), std::string_view(chiave),
                             [](const json::Member& m, std::string_view k) { return m.key < k; });
  membri.insert(it, json::Member{std::move(chiave), std::move(valore)});
}

}  // namespace qv::desktop
