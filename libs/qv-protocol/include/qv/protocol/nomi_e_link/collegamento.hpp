#pragma once
// Pasted link texts: any shape of an invite or group link turned into one canonical text,
// the web form shown and put in QR codes, and the test for web links of our own site.

#include <optional>
#include <string>
#include <string_view>

namespace qv::protocol {

inline constexpr std::string_view kWebLinkSite = "https://l.morvane.app";
inline constexpr std::string_view kAppScheme = "morvane://";
inline constexpr std::size_t kWebChunkChars = 100;

std::optional<std::string> parse_shared_link(std::string_view text);
std::optional<std::string> canonical_link_text(std::string_view text);
std::string link_to_web_url(std::string_view text);
bool is_own_web_link(std::string_view text);

// A "." before the 101st, 201st ... character.
std::string chunk_body(std::string_view text);
// "%" and two hexadecimal digits become that byte; everything else is copied.
std::string percent_decode_loose(std::string_view text);

}  // namespace qv::protocol
