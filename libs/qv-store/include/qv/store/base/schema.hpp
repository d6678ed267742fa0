#pragma once
// The numbered schema steps and their runner; "PRAGMA user_version" records the last step.

#include <cstdint>
#include <span>
#include <string_view>

#include "qv/store/base/sqlite.hpp"

namespace qv::store {

struct Migration {
  std::string_view description;
  std::string_view sql;
  std::int64_t version;
};

inline constexpr std::int64_t kSchemaVersion = 33;

std::span<const Migration> schema_steps();

// The call register, created at every open outside the numbered steps.
extern const std::string_view kRegistroChiamateSql;

[[nodiscard]] Result<std::int64_t> schema_version(Connection& connection);

// Applies the steps above the database's version, each in its own BEGIN IMMEDIATE transaction
// that re-reads the version, so that two connections never apply a step twice.
[[nodiscard]] Result<void> migrate_schema(Connection& connection, std::span<const Migration> steps);

}  // namespace qv::store
