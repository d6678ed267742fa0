#pragma once
// The body of a text sent to one person, with the mentions it may carry.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qv/client/contatti.hpp"
#include "qv/protocol/messaggi/message_body.hpp"

namespace qv::client {

inline constexpr std::size_t kMaxMenzioni = 64;

// Mentions inside the text on character boundaries, each address once, at most 64.
std::vector<protocol::Menzione> clean_mentions(std::string_view text, std::span<const protocol::Menzione> mentions);

}  // namespace qv::client
