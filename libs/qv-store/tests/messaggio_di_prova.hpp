/*
 * Maps a small record to JSON and gives the static functions through which code generic over a
 * codec can parse, encode, inspect and blank it without knowing its fields.
 */
#pragma once
// A small stand-in for the stored group message record, with the fields the store reads, and
// its codec.

#include <optional>
#include <string>
#include <vector>

#include "qv/protocol/json.hpp"
#include "qv/store/base/error.hpp"
#include "qv/store/base/sqlite.hpp"

struct ProvaMessaggio {
  std::string sender;
  std::string body;
  std::optional<std::string> uid;
  bool deleted = false;
  std::vector<std::string> allegati{};
};

template <>
struct qv::protocol::json::Record<ProvaMessaggio> {
  static constexpr std::string_view expecting = "struct ProvaMessaggio";
  static constexpr auto fields = Fields{
      field("sender", &ProvaMessaggio::sender),
      field("body", &ProvaMessaggio::body),
      field("uid", &ProvaMessaggio::uid),
      field("deleted", &ProvaMessaggio::deleted, defaulted),
      field("allegati", &ProvaMessaggio::allegati, defaulted),
  };
};

namespace qv::store::test {

struct ProvaCodec {
  using Record = ProvaMessaggio;
  [[nodiscard]] static Result<Record> parse(std::string_view text) {
    auto out = protocol::json::from_json<Record>(text);
    // A JSON failure becomes a serialization StoreError carrying the parser's text, so callers
    // handle one error type.
    if (!out) return std::unexpected(StoreError::serialization(out.error().text()));
    return std::move(*out);
  }
  [[nodiscard]] static Result<std::string> encode(const Record& r) { return protocol::json::to_json(r); }
  // A missing uid reads as an empty view, the same as a present but empty one. The view points
  // into the record, which must outlive it.
  static std::string_view uid(const Record& r) { return r.uid ? std::string_view(*r.uid) : std::string_view(); }
  static std::string_view sender(const Record& r) { return r.sender; }
  static std::string_view body(const Record& r) { return r.body; }
  static bool deleted(const Record& r) { return r.deleted; }
  // Keeps sender and uid, empties the body and the attachments and sets deleted: {"anna", "ciao",
  // "u1", false, {"f"}} becomes {"anna", "", "u1", true, {}}.
  static Record blank(const Record& r) { return {r.sender, "", r.uid, true, {}}; }
  static std::vector<std::string> attachment_ids(const Record& r) { return r.allegati; }
};

}  // namespace qv::store::test
