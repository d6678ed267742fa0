#pragma once
// The error of the record codec: one text, and the line and column when it arose while text
// was being read.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace qv::protocol::json {

struct JsonError {
  // Syntax: malformed JSON; Eof: the text ended early; Data: the JSON is well-formed but the
  // value does not fit the record.
  enum class Kind { Syntax, Eof, Data };

  Kind kind = Kind::Data;
  std::string message;
  // 0 when the error carries no position (it arose on an already parsed value).
  std::size_t line = 0;
  std::size_t column = 0;

  static JsonError data(std::string message) { return {Kind::Data, std::move(message)}; }

  bool has_position() const { return line != 0; }
  // The message, then " at line L column C" when there is a position.
  std::string text() const;

  bool operator==(const JsonError&) const = default;
};

// What a reader found where it expected something else, as the error texts name it.
namespace found {
std::string null();
std::string boolean(bool value);
std::string integer(std::uint64_t value);
std::string integer(std::int64_t value);
std::string floating(double value);
std::string string(std::string_view value);
std::string sequence();
std::string map();
}  // namespace found

JsonError invalid_type(std::string_view found, std::string_view expected);
JsonError invalid_value(std::string_view found, std::string_view expected);
JsonError invalid_length(std::size_t length, std::string_view expected);
JsonError missing_field(std::string_view key);
JsonError duplicate_field(std::string_view key);
JsonError unknown_field(std::string_view key, std::span<const std::string_view> keys);
JsonError unknown_variant(std::string_view tag, std::span<const std::string_view> tags);
// A text to write that is not UTF-8, bad from byte `at` of the text.
JsonError invalid_utf8(std::size_t at);

// "struct X with N elements" ("1 element" for one).
std::string with_elements(std::string_view expected, std::size_t count);
// "N elements in sequence" ("1 element in sequence" for one).
std::string elements_in_sequence(std::size_t count);

}  // namespace qv::protocol::json

template <>
struct fmt::formatter<qv::protocol::json::JsonError> : fmt::formatter<std::string> {
  auto format(const qv::protocol::json::JsonError& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string>::format(e.text(), ctx);
  }
};
