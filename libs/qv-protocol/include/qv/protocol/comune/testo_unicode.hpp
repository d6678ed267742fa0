#pragma once
// Unicode helpers over UTF-8 texts, backed by ICU.

#include <string>
#include <string_view>

namespace qv::protocol::detail {

// Removes White_Space characters from both ends.
std::string_view trim_white_space(std::string_view text);
// Removes every White_Space character, wherever it stands.
std::string remove_white_space(std::string_view text);
// Full Unicode lower-case mapping (root locale).
std::string to_lower_full(std::string_view text);
// Whether to_lower_full(text) holds `lowered`; an ASCII text is read where it lies.
bool lower_full_contains(std::string_view text, std::string_view lowered);
// Only the ASCII letters A to Z change.
std::string to_lower_ascii(std::string_view text);
// Length of the longest prefix of at most max_bytes that ends on a character boundary.
std::size_t utf8_prefix_length(std::string_view text, std::size_t max_bytes);

}  // namespace qv::protocol::detail
