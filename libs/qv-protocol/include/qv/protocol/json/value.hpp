#pragma once
// A JSON value held in memory. In the buffered form an object keeps its members in text
// order, duplicates included; in the parsed form its members are sorted by key, one per key
// (the last one given in the text). Integers keep the kind the text gave them: unsigned when
// not negative, signed when negative, floating when they have a fraction or an exponent or
// do not fit 64 bits. A non-empty array whose elements are all integers from 0 to 255 is held
// as its bytes (Octets), so that a byte vector in the number form costs a byte per element.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qv/protocol/json/error.hpp"

namespace qv::protocol::json {

struct Member;

struct Value {
  using Array = std::vector<Value>;
  using Object = std::vector<Member>;
  using Octets = std::vector<std::uint8_t>;
  // Null when default-constructed.
  std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object, Octets> data;

  bool is_null() const { return std::holds_alternative<std::nullptr_t>(data); }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&data);
  }

  bool operator==(const Value&) const;
};

// The elements of an array held as octets, one value each.
Value::Array expand_octets(const Value::Octets& octets);

struct Member {
  std::string key;
  Value value;
  // A key given as an unsigned integer, which a binary source may give and JSON text never
  // does; `key` then holds its decimal text. A record takes it as its member at that position.
  std::optional<std::uint64_t> index{};

  bool operator==(const Member&) const = default;
};

inline bool Value::operator==(const Value& other) const { return data == other.data; }

// Which of the two forms a value is read as (see above). Readers of the two forms differ in
// a few texts and in what they take for a tag.
enum class ValueForm { Buffered, Parsed };

// What the error texts call the value: "null", "integer `5`", "sequence", ...
std::string found_text(const Value& value);

}  // namespace qv::protocol::json
