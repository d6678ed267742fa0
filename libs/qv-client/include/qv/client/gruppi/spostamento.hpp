#pragma once
// A group made as the destination of a move, marked with the number of people expected in it;
// the waiting room reads the mark and closes it.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"

namespace qv::client {
struct Engine;
}

namespace qv::client::gruppi {

inline constexpr std::uint32_t kMinimoDichiarati = 2;
inline constexpr std::uint32_t kMassimoDichiarati = 1024;

// A declared number outside 2 to 1,024 is left out of the mark; an earlier mark is replaced.
[[nodiscard]] std::expected<protocol::GroupInfo, ClientError> set_group_spostamento(
    Engine& engine, std::string_view group_id, std::optional<std::uint32_t> dichiarati, std::uint64_t dal_ms);

}  // namespace qv::client::gruppi
