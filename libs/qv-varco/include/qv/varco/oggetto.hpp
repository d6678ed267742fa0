#pragma once
// A JSON object built for the interface: its members kept in ascending byte order of the keys,
// one per key. Texts must be valid UTF-8; the first that is not fails the object.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/protocol/json/value.hpp"

namespace qv::varco {

namespace json = protocol::json;

// Why an object fails on the member `key`, whose text is not UTF-8.
std::string not_utf8_member(std::string_view key);

json::Value text_value(std::string text);
json::Value texts_value(const std::vector<std::string>& texts);

class Oggetto {
 public:
  // Replaces a member already under that key.
  Oggetto& put(std::string_view key, json::Value value);

  Oggetto& text(std::string_view key, std::string_view value);
  Oggetto& text_if_some(std::string_view key, const std::optional<std::string>& value);
  Oggetto& text_or_null(std::string_view key, const std::optional<std::string>& value);
  Oggetto& texts(std::string_view key, const std::vector<std::string>& values);
  Oggetto& u64(std::string_view key, std::uint64_t value);
  Oggetto& u64_if_some(std::string_view key, const std::optional<std::uint64_t>& value);
  Oggetto& u64_or_null(std::string_view key, const std::optional<std::uint64_t>& value);
  Oggetto& i64(std::string_view key, std::int64_t value);
  Oggetto& i64_or_null(std::string_view key, const std::optional<std::int64_t>& value);
  Oggetto& numbers(std::string_view key, const std::vector<std::int64_t>& values);
  Oggetto& bytes(std::string_view key, const std::vector<std::uint8_t>& values);
  Oggetto& flag(std::string_view key, bool value);
  Oggetto& flag_if_true(std::string_view key, bool value);
  Oggetto& flag_or_null(std::string_view key, const std::optional<bool>& value);
  Oggetto& null(std::string_view key);

  // The object, or why a text could not go into it.
  std::expected<json::Value, std::string> take() &&;
  // The object whatever its texts: a view never fails, and the JSON writer puts U+FFFD
  // for a sequence that is not UTF-8.
  json::Value value() &&;

 private:
  bool check_text(std::string_view key, std::string_view value);

  json::Value::Object membri_;
  std::optional<std::string> guasto_;
};

}  // namespace qv::varco
