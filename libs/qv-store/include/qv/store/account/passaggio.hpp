#pragma once
// The state of a move of the account to a new phone, read from meta "passaggio"; the engine
// refuses several operations while one is under way.

#include <cstdint>
#include <variant>

#include "qv/protocol/json.hpp"
#include "qv/store/base/store.hpp"

namespace qv::store {

struct PassaggioNessuno {
  bool operator==(const PassaggioNessuno&) const = default;
};
struct PassaggioInConsegna {
  std::uint64_t dal_ms;
  bool operator==(const PassaggioInConsegna&) const = default;
};
struct PassaggioConsegnato {
  std::uint64_t dal_ms;
  bool operator==(const PassaggioConsegnato&) const = default;
};

struct StatoPassaggio {
  std::variant<PassaggioNessuno, PassaggioInConsegna, PassaggioConsegnato> stato;
  bool operator==(const StatoPassaggio&) const = default;

  bool in_corso() const { return !std::holds_alternative<PassaggioNessuno>(stato); }
};

// "nessuno" without a record; an unreadable record is Serialization, never "nessuno".
[[nodiscard]] Result<StatoPassaggio> stato_passaggio_get(Store& store);

}  // namespace qv::store

template <>
struct qv::protocol::json::Record<qv::store::PassaggioNessuno> {
  static constexpr std::string_view expecting = "struct nessuno";
  static constexpr auto fields = Fields{};
};
template <>
struct qv::protocol::json::Record<qv::store::PassaggioInConsegna> {
  static constexpr std::string_view expecting = "struct variant StatoPassaggio::InConsegna";
  static constexpr auto fields = Fields{field("dal_ms", &qv::store::PassaggioInConsegna::dal_ms)};
};
template <>
struct qv::protocol::json::Record<qv::store::PassaggioConsegnato> {
  static constexpr std::string_view expecting = "struct variant StatoPassaggio::Consegnato";
  static constexpr auto fields = Fields{field("dal_ms", &qv::store::PassaggioConsegnato::dal_ms)};
};
template <>
struct qv::protocol::json::Tagged<qv::store::StatoPassaggio> {
  static constexpr auto member = &qv::store::StatoPassaggio::stato;
  static constexpr std::string_view tag_key = "stato";
  static constexpr std::string_view expecting = "internally tagged enum StatoPassaggio";
  static constexpr std::array<std::string_view, 3> tags = {"nessuno", "in_consegna", "consegnato"};
};
