#pragma once
// The waiting room of a moved group: who of the people expected has arrived, and whether the
// room is still open. It closes when the user says so, or by itself once the declared number is
// in; a closed room never opens again.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qv/client/errore/client_error.hpp"

namespace qv::client {
struct Engine;
}

namespace qv::client::gruppi {

struct SalaDAttesa {
  std::string id;
  std::string name;
  // (label, address text) of each other person, the first device of each in member order.
  std::vector<std::pair<std::string, std::string>> persone;
  std::optional<std::uint32_t> dichiarati;
  std::uint64_t dal_ms = 0;
  // The people in the group, this account included.
  std::uint32_t siamo = 0;
  bool aperta = false;

  bool operator==(const SalaDAttesa&) const = default;
};

// None for a group not in the list or not moved.
[[nodiscard]] std::expected<std::optional<SalaDAttesa>, ClientError> sala_d_attesa(Engine& engine,
                                                                                  std::string_view group_id);
// A group not stored succeeds and writes nothing; one not moved is written back unchanged.
[[nodiscard]] std::expected<void, ClientError> chiudi_sala_d_attesa(Engine& engine, std::string_view group_id);

}  // namespace qv::client::gruppi
