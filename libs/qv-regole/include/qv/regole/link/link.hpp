#pragma once
// Web links in message texts, found and taken apart always in the same conservative way.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::regole {

// The app's own web site, whose invite and group links get no preview.
inline constexpr std::string_view kOwnWebHost = "l.morvane.app";

inline constexpr std::size_t kMinWebLinkUnits = 9;
inline constexpr std::size_t kMaxWebLinkUnits = 2000;

// Byte offsets into the text searched.
struct WebLink {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const WebLink&) const = default;
};

struct WebUrlParts {
  std::string_view after_scheme;
  std::string_view authority;
  std::string_view host;
  std::string_view port;
  bool backslash_after_authority = false;
  bool operator==(const WebUrlParts&) const = default;
};

std::vector<WebLink> find_web_links(std::string_view text);
std::optional<std::string> first_web_link(std::string_view text);
// The whole text is an invite ("/i") or group ("/g") link to the app's own site.
bool is_own_web_link(std::string_view text, std::string_view own_host = kOwnWebHost);
bool breaks_web_link(char32_t c);
// The punctuation that closes a sentence around a link: never taken as the link's end.
bool is_trailing_link_punctuation(char32_t c);
// Between the first "://" and the next "/", "?", "\" or "#"; user information and port kept.
std::optional<std::string_view> host_after_scheme(std::string_view text);
std::optional<WebUrlParts> split_web_url(std::string_view text);
// The WHATWG URL standard's ends-in-a-number test.
bool host_ends_in_number(std::string_view host);
bool is_dotted_ipv4(std::string_view host);

}  // namespace qv::regole
