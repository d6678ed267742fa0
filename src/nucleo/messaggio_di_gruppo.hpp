#pragma once
// A group message found by its uid, page after page from the newest.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "nucleo/client.hpp"

namespace qv::desktop {

inline constexpr std::uint32_t kMessaggiPerPagina = 500;
inline constexpr std::uint32_t kPagineAlPiu = 10'000;

// None for the empty uid, or when no page of the first 10,000 holds it.
std::expected<std::optional<MessaggioDiGruppo>, Guaio> find_group_message(Client& client, std::string_view group_id,
                                                                         std::string_view uid);

}  // namespace qv::desktop
