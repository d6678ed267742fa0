#include "qv/regole/link/link.hpp"

#include <algorithm>

#include "qv/regole/testo/caratteri.hpp"

namespace qv::regole {
namespace {

constexpr std::string_view kHttps = "https://";
constexpr std::string_view kHttp = "http://";
constexpr std::string_view kAuthorityEnd = "/?\\#";

std::optional<std::string_view> after_web_scheme(std::string_view text) {
  if (text.starts_with(kHttps)) return text.substr(kHttps.size());
  if (text.starts_with(kHttp)) return text.substr(kHttp.size());
  return std::nullopt;
}

// A code point above U+FFFF needs a surrogate pair, so it counts as two units.
std::size_t utf16_units(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t pos = 0; pos < text.size();) units += next_code_point(text, pos) > 0xFFFF ? 2 : 1;
  return units;
}

// The start of the character that ends at `end`.
std::size_t previous_character(std::string_view text, std::size_t end) {
  // Needs end > 0, since end - 1 would wrap. The loop then steps back over continuation bytes,
  // which have the form 10xxxxxx.
  std::size_t start = end - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return start;
}

bool is_ascii_digits(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_ascii_hex_digits(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

bool is_trailing_link_punctuation(char32_t c) {
  return c == ',' || c == '.' || c == '"' || c == ')' || c == ']' || c == 0xBB;
}

bool breaks_web_link(char32_t c) {
  return is_c0_or_c1(c) || is_format(c) || is_white_space(c);
}

std::vector<WebLink> find_web_links(std::string_view text) {
  std::vector<WebLink> links;
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto rest = text.substr(pos);
    std::size_t scheme = rest.starts_with(kHttps) ? kHttps.size() : rest.starts_with(kHttp) ? kHttp.size() : 0;
    std::size_t body_end = pos + scheme;
    if (scheme != 0) {
      while (body_end < text.size()) {
        std::size_t next = body_end;
        if (breaks_web_link(next_code_point(text, next))) break;
        body_end = next;
      }
    }
    // A bare scheme with nothing after it is not a link. Only one code point is skipped, so a
    // scheme that starts further on is still found.
    if (scheme == 0 || body_end == pos + scheme) {
      next_code_point(text, pos);
      continue;
    }
    std::size_t end = body_end;
    while (end > pos) {
      std::size_t last = previous_character(text, end);
      std::size_t probe = last;
      if (!is_trailing_link_punctuation(next_code_point(text, probe))) break;
      end = last;
    }
    auto units = utf16_units(text.substr(pos, end - pos));
    if (units >= kMinWebLinkUnits && units <= kMaxWebLinkUnits) links.push_back({pos, end});
    // Resumes after the untrimmed body, so a second scheme inside one link never yields a link of
    // its own.
    pos = body_end;
  }
  return links;
}

std::optional<std::string> first_web_link(std::string_view text) {
  auto links = find_web_links(text);
  if (links.empty()) return std::nullopt;
  return std::string(text.substr(links.front().start, links.front().end - links.front().start));
}

bool is_own_web_link(std::string_view text, std::string_view own_host) {
  auto rest = after_web_scheme(text);
  if (!rest) return false;
  auto host_end = std::min(rest->find_first_of(kAuthorityEnd), rest->size());
  auto host = lower_full(rest->substr(0, host_end));
  // Only the host taken from the text is lowered, so own_host must already be in lower case.
  if (host != own_host && host != std::string("www.").append(own_host)) return false;
  auto path = rest->substr(host_end);
  if (!path.starts_with("/i") && !path.starts_with("/g")) return false;
  // Accepts "/i", "/i/x" and "/g?x", but not "/info", where a letter follows.
  return path.size() == 2 || path[2] == '/' || path[2] == '?' || path[2] == '#';
}

std::optional<std::string_view> host_after_scheme(std::string_view text) {
  auto colon = text.find(':');
  if (colon == std::string_view::npos || !text.substr(colon + 1).starts_with("//")) return std::nullopt;
  auto rest = text.substr(colon + 3);
  return rest.substr(0, std::min(rest.find_first_of(kAuthorityEnd), rest.size()));
}

std::optional<WebUrlParts> split_web_url(std::string_view text) {
  auto rest = after_web_scheme(text);
  if (!rest) return std::nullopt;
  WebUrlParts parts;
  parts.after_scheme = *rest;
  auto end = rest->find_first_of(kAuthorityEnd);
  parts.authority = rest->substr(0, std::min(end, rest->size()));
  parts.backslash_after_authority = end != std::string_view::npos && (*rest)[end] == '\\';
  auto host_port = parts.authority;
  if (auto at = host_port.rfind('@'); at != std::string_view::npos) host_port = host_port.substr(at + 1);
  if (host_port.starts_with('[')) {
    // Colons inside an IPv6 literal are not port separators, so the port is sought after the
    // bracket. Without a closing bracket, or with other text after it, host and port are left
    // unset.
    auto close = host_port.find(']');
    if (close != std::string_view::npos) {
      auto after = host_port.substr(close + 1);
      if (after.empty() || after.starts_with(':')) {
        parts.host = host_port.substr(0, close + 1);
        parts.port = after.empty() ? after : after.substr(1);
      }
    }
    return parts;
  }
  auto colon = host_port.find(':');
  parts.host = host_port.substr(0, std::min(colon, host_port.size()));
  parts.port = colon == std::string_view::npos ? std::string_view{} : host_port.substr(colon + 1);
  return parts;
}

// One trailing dot is ignored, so "a.1." counts. A last label of just "0x" counts too, because the
// digit check holds for an empty rest.
bool host_ends_in_number(std::string_view host) {
  if (host.ends_with('.')) host.remove_suffix(1);
  if (host.empty()) return false;
  auto label = host.substr(host.rfind('.') == std::string_view::npos ? 0 : host.rfind('.') + 1);
  if (label.empty()) return false;
  if (is_ascii_digits(label)) return true;
  auto lowered = ascii_lower(label);
  return lowered.starts_with("0x") && is_ascii_hex_digits(std::string_view(lowered).substr(2));
}

bool is_dotted_ipv4(std::string_view host) {
  std::size_t pieces = 0;
  for (std::size_t start = 0;; ++pieces) {
    auto dot = host.find('.', start);
    auto piece = host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (piece.empty() || piece.size() > 3 || !is_ascii_digits(piece)) return false;
    if (piece.size() > 1 && piece[0] == '0') return false;
    // The piece has one to three digits here, so the conversion cannot throw.
    if (std::stoi(std::string(piece)) > 255) return false;
    if (dot == std::string_view::npos) return pieces + 1 == 4;
    start = dot + 1;
  }
}

}  // namespace qv::regole
