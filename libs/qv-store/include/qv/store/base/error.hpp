#pragma once
// The single error of every store operation.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "qv/protocol/comune/error.hpp"

namespace qv::store {

struct StoreError {
  enum class Kind : std::uint8_t {
    Io,
    Database,
    Serialization,
    CannotOpen,
    Protocol,
    TooManyViewSignals,
    NoIdentity,
    PrekeyIdsExhausted,
    SchemaTooNew,
    ValueTooLarge,
    InvalidValue,
    DeviceMoveInProgress,
    // A counter would hand out an id outside its own space or one that holds a secret.
    PrekeyIdInUse,
    // The database file is damaged or emptied: it is neither written nor started over.
    Damaged,
  };

  Kind kind;
  // Io, Database, Serialization: the foreign error's own text. Damaged: what is damaged.
  std::string detail{};
  // Database: SQLite's (extended) result code.
  int sqlite_code = 0;
  // SchemaTooNew.
  std::int64_t found = 0;
  std::int64_t known = 0;
  // ValueTooLarge.
  std::uint64_t count = 0;
  // Protocol.
  std::optional<protocol::ProtocolError> protocol{};

  StoreError(Kind k) : kind(k) {}
  StoreError(const protocol::ProtocolError& e) : kind(Kind::Protocol), protocol(e) {}

  static StoreError io(std::string detail);
  static StoreError database(int code, std::string detail);
  static StoreError serialization(std::string detail);
  // For records that hold secret material: every quoted value of the reader's text is cut,
  // so that no part of a key reaches a log line or the interface.
  static StoreError serialization_of_secret(std::string_view detail);
  static StoreError cannot_open() { return {Kind::CannotOpen}; }
  static StoreError schema_too_new(std::int64_t found, std::int64_t known);
  static StoreError value_too_large(std::uint64_t count);
  static StoreError damaged(std::string detail);
  // The store file at `path` as SQLite found it damaged (`found`, SQLite's own words), or emptied.
  static StoreError damaged_file(std::string_view path, std::string_view found);
  static StoreError emptied_file(std::string_view path);
  // The store file at `path` is the one a run found damaged.
  static StoreError damaged_in_a_run(std::string_view path);
  // A link stands where a file of the store at `path` belongs: `nome`, the store's own or one beside it.
  static StoreError linked_file(std::string_view path, std::string_view nome);

  // The display text.
  std::string text() const;

  bool operator==(const StoreError&) const = default;
};

}  // namespace qv::store

template <>
struct fmt::formatter<qv::store::StoreError> : fmt::formatter<std::string> {
  auto format(const qv::store::StoreError& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string>::format(e.text(), ctx);
  }
};
