#pragma once
// An object read straight from its text, member by member, for readers that take its members
// as they come rather than as a record.

#include <string_view>
#include <utility>

#include "qv/protocol/json/text_reader.hpp"

namespace qv::protocol::json {

// The object's members in text order, duplicates included: on_member(key, reader) reads the
// value under each key. The key's view lasts until the value is read.
template <class F>
[[nodiscard]] Result<void> read_members(TextReader& reader, std::string_view expected, F&& on_member) {
  return reader.read_map(expected, [&](TextReader::Map& map) -> Result<void> {
    for (;;) {
      auto key = map.next_key();
      if (!key) return std::unexpected(std::move(key).error());
      if (!*key) return {};
      auto member = map.value([&](TextReader& r) -> Result<void> { return on_member(**key, r); });
      if (!member) return member;
    }
  });
}

}  // namespace qv::protocol::json
