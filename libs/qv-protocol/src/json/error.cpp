/*
 * Builds the wording of errors about JSON data that does not fit what was expected. The `found`
 * helpers describe the value that was met, and the functions after them set that description
 * beside the expectation and wrap it with JsonError::data. They pass no position; TextReader::fix
 * adds one when the error has none, and text() prints it.
 */
#include "qv/protocol/json/error.hpp"

#include "json/display.hpp"

namespace qv::protocol::json {

std::string JsonError::text() const {
  if (line == 0) return message;
  return fmt::format("{} at line {} column {}", message, line, column);
}

namespace found {
std::string null() { return "null"; }
std::string boolean(bool value) { return fmt::format("boolean `{}`", value); }
std::string integer(std::uint64_t value) { return fmt::format("integer `{}`", value); }
std::string integer(std::int64_t value) { return fmt::format("integer `{}`", value); }
// A whole double shows no point here: 1.0 reads "floating point `1`", so the words before it are
// what tell it from an integer.
std::string floating(double value) { return fmt::format("floating point `{}`", decimal_text(value)); }
// Escaping keeps a line break or a quote inside the value from running into the message around it.
std::string string(std::string_view value) { return "string " + debug_quoted(value); }
std::string sequence() { return "sequence"; }
std::string map() { return "map"; }
}  // namespace found

namespace {

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string one_of(std::span<const std::string_view> names) {
  if (names.size() == 1) return fmt::format("`{}`", names[0]);
  if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  // Callers answer an empty list themselves; here it would leave a bare "one of ".
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

}  // namespace

JsonError invalid_type(std::string_view found, std::string_view expected) {
  return JsonError::data(fmt::format("invalid type: {}, expected {}", found, expected));
}

JsonError invalid_value(std::string_view found, std::string_view expected) {
  return JsonError::data(fmt::format("invalid value: {}, expected {}", found, expected));
}

JsonError invalid_length(std::size_t length, std::string_view expected) {
  return JsonError::data(fmt::format("invalid length {}, expected {}", length, expected));
}

JsonError missing_field(std::string_view key) {
  return JsonError::data(fmt::format("missing field `{}`", key));
}

JsonError duplicate_field(std::string_view key) {
  return JsonError::data(fmt::format("duplicate field `{}`", key));
}

JsonError unknown_field(std::string_view key, std::span<const std::string_view> keys) {
  if (keys.empty()) return JsonError::data(fmt::format("unknown field `{}`, there are no fields", key));
  return JsonError::data(fmt::format("unknown field `{}`, expected {}", key, one_of(keys)));
}

JsonError unknown_variant(std::string_view tag, std::span<const std::string_view> tags) {
  if (tags.empty()) return JsonError::data(fmt::format("unknown variant `{}`, there are no variants", tag));
  return JsonError::data(fmt::format("unknown variant `{}`, expected {}", tag, one_of(tags)));
}

JsonError invalid_utf8(std::size_t at) {
  return JsonError::data(fmt::format("invalid UTF-8 in a text from byte {}", at));
}

// "a tuple" and 1 give "a tuple with 1 element"; 0 and 2 take the plural.
std::string with_elements(std::string_view expected, std::size_t count) {
  return fmt::format("{} with {} element{}", expected, count, count == 1 ? "" : "s");
}

std::string elements_in_sequence(std::size_t count) {
  return fmt::format("{} element{} in sequence", count, count == 1 ? "" : "s");
}

}  // namespace qv::protocol::json
