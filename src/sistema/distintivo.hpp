#pragma once
// The badge of unread conversations on the main window's taskbar button.

#include <cstdint>
#include <optional>

#include "qv/crypto/bytes.hpp"

namespace qv::desktop {

inline constexpr int kLatoDelDistintivo = 32;

// A red disc with the count in white (one digit, or "9+" from ten up), 32 by 32 RGBA rows
// from the top; none for 0.
[[nodiscard]] std::optional<Bytes> badge_icon(std::uint32_t quanti);

}  // namespace qv::desktop
