/*
 * Converts invite, group and device links between their plain text and the form carried in a web
 * address. link_to_web_url prefers a compact link, swaps ':' and '#' for dots and splits the
 * compact bodies into chunks; canonical_link_text undoes this. parse_shared_link looks for a link
 * inside whatever was pasted, trying one candidate after another through canonical_link_text.
 * is_own_web_link looks only at the start of the address, not at whether the link inside can be
 * read.
 */
#include "qv/protocol/nomi_e_link/collegamento.hpp"

#include <array>

#include "nomi_e_link/link_comune.hpp"
#include "qv/protocol/nomi_e_link/invite.hpp"
#include "qv/protocol/nomi_e_link/link_gruppo.hpp"
#include "qv/protocol/comune/testo_unicode.hpp"

namespace qv::protocol {
namespace {

// The rest after "prefix:" or "prefix.", when the text begins with either.
std::optional<std::string_view> after_prefix(std::string_view text, std::string_view prefix) {
  // At least one character must follow the prefix, which makes the separator access below valid.
  // The rest may be empty, as with "qv2:".
  if (text.size() <= prefix.size() || !text.starts_with(prefix)) return std::nullopt;
  char sep = text[prefix.size()];
  if (sep != ':' && sep != '.') return std::nullopt;
  return text.substr(prefix.size() + 1);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string replace_all(std::string text, char from, char to) {
  for (char& c : text)
    if (c == from) c = to;
  return text;
}

}  // namespace

// Accepts both the ':' and the dotted form. The dots in version 2 and 3 bodies are mere chunk
// separators and are dropped: "qv3.AB.CD" becomes "qv3:ABCD".
std::optional<std::string> canonical_link_text(std::string_view text) {
  text = detail::trim_white_space(text);
  // Versions 3 must be handled before looks_newer_link, which also matches them and would return
  // the text with its dots still in place.
  if (auto rest = after_prefix(text, "qv3")) return "qv3:" + detail::without_chars(*rest, ".");
  if (auto rest = after_prefix(text, "qvg3")) return "qvg3:" + detail::without_chars(*rest, ".");
  if (auto rest = after_prefix(text, "qv2")) {
    auto compact = "qv2:" + detail::without_chars(*rest, ".");
    // A readable compact invite is rewritten in the long form; an unreadable one goes back
    // compact, so the caller's parser can report what is wrong with it.
    if (auto invite = parse_invite(compact)) return invite_to_text(*invite);
    return compact;
  }
  if (auto rest = after_prefix(text, "qvg2")) {
    auto compact = "qvg2:" + detail::without_chars(*rest, "#.");
    if (auto link = parse_group_link(compact)) return group_link_to_text(*link);
    return compact;
  }
  for (auto prefix : {"qv1:", "qvg1:", "qvlink1:", "qvlink2:"})
    if (text.starts_with(prefix)) return std::string(text);
  if (looks_newer_link(text)) return std::string(text);
  for (std::string_view prefix : {"qv1", "qvg1", "qvlink1", "qvlink2"}) {
    if (text.size() <= prefix.size() || !text.starts_with(prefix) || text[prefix.size()] != '.') continue;
    auto rest = text.substr(prefix.size() + 1);
    // In version 1 links the last dot stands for the '#' before the checksum: "qv1.abcd.1234"
    // becomes "qv1:abcd#1234", and with no second dot "qv1.abcd" becomes "qv1:abcd".
    auto dot = rest.rfind('.');
    if (dot == std::string_view::npos) return std::string(prefix) + ":" + std::string(rest);
    return std::string(prefix) + ":" + std::string(rest.substr(0, dot)) + "#" + std::string(rest.substr(dot + 1));
  }
  return std::nullopt;
}

// Tries the part after the first '#', then for an app address each "g=" parameter and the whole
// remainder, and last the untouched text. The first candidate that canonical_link_text accepts
// wins.
std::optional<std::string> parse_shared_link(std::string_view text) {
  text = detail::trim_white_space(text);
  auto hash = text.find('#');
  auto fragment = hash == std::string_view::npos ? text : text.substr(hash + 1);
  if (auto link = canonical_link_text(percent_decode_loose(fragment))) return link;

  if (text.starts_with(kAppScheme)) {
    auto q = text.substr(kAppScheme.size());
    if (auto question = q.find('?'); question != std::string_view::npos) {
      auto query = q.substr(question + 1);
      while (true) {
        auto amp = query.find('&');
        // Without a further '&', amp is npos and the piece is the whole remaining query. A "g="
        // value that gives no link does not end the search.
        auto piece = query.substr(0, amp);
        if (piece.starts_with("g="))
          if (auto link = canonical_link_text(percent_decode_loose(piece.substr(2)))) return link;
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
      }
    }
    if (auto link = canonical_link_text(percent_decode_loose(q))) return link;
  }
  // Needed for a plain link with its own '#': in "qv1:abcd#1234" the fragment is just "1234",
  // which is no link, while the full text is.
  return canonical_link_text(text);
}

// Decodes what it can and never fails: "%41" becomes "A" (4 << 4 | 1 = 65), while "%4" or "%zz"
// stays as written. A '+' is not turned into a space.
std::string percent_decode_loose(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = hex_value(text[i + 1]);
      int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high << 4 | low));
        // Skips the two digits; the loop's own step skips the '%'.
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string chunk_body(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / kWebChunkChars);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The test on i keeps a dot from opening the text, and none is added at the end: in chunks of
    // 4, "abcdefghi" would become "abcd.efgh.i".
    if (i > 0 && i % kWebChunkChars == 0) out.push_back('.');
    out.push_back(text[i]);
  }
  return out;
}

std::string link_to_web_url(std::string_view text) {
  std::string t(detail::trim_white_space(text));
  bool group = t.starts_with("qvg1:") || t.starts_with("qvg2:") || t.starts_with("qvg3:");
  std::string_view path = group ? "/g" : "/i";

  // A long link is shortened only if it parses and fits the compact form; otherwise t keeps the
  // long text and is still turned into an address.
  if (t.starts_with(kGroupLinkLongPrefix)) {
    if (auto link = parse_group_link(t))
      if (auto compact = group_link_to_binary(*link, kGroupLinkCompactVersion, kGroupLinkCompactPrefix, std::nullopt))
        t = std::move(*compact);
  } else if (t.starts_with(kInviteLongPrefix)) {
    if (auto invite = parse_invite(t))
      if (auto compact = invite_to_compact_text(*invite)) t = std::move(*compact);
  }

  std::string fragment;
  bool chunked = false;
  for (std::string_view prefix : {"qvg2", "qvg3", "qv3", "qv2"}) {
    if (t.size() > prefix.size() && t.starts_with(prefix) && t[prefix.size()] == ':') {
      fragment = std::string(prefix) + "." + chunk_body(std::string_view(t).substr(prefix.size() + 1));
      chunked = true;
      break;
    }
  }
  if (!chunked) {
    fragment = t;
    // Only the first ':' is the prefix separator. With the '#' replaced as well, "qv1:abcd#1234"
    // becomes "qv1.abcd.1234", which canonical_link_text reads back from the last dot.
    if (auto colon = fragment.find(':'); colon != std::string::npos) fragment[colon] = '.';
    fragment = replace_all(std::move(fragment), '#', '.');
  }
  return std::string(kWebLinkSite) + std::string(path) + "#" + fragment;
}

bool is_own_web_link(std::string_view text) {
  text = detail::trim_white_space(text);
  if (text.starts_with(kAppScheme)) return true;
  // Removes the scheme from the site, so that one target serves addresses with https, with http
  // and with no scheme.
  auto host = kWebLinkSite.substr(std::string_view("https://").size());
  for (std::string_view path : {"/i", "/g"}) {
    std::string target = std::string(host) + std::string(path);
    std::array<std::optional<std::string_view>, 3> candidates{};
    if (text.starts_with("https://")) candidates[0] = text.substr(8);
    if (text.starts_with("http://")) candidates[1] = text.substr(7);
    candidates[2] = text;
    for (const auto& candidate : candidates) {
      if (!candidate || !candidate->starts_with(target)) continue;
      auto rest = candidate->substr(target.size());
      // The path must end here or be followed by a separator, so "/i#..." matches while "/info"
      // does not.
      if (rest.empty() || rest[0] == '#' || rest[0] == '/' || rest[0] == '?') return true;
    }
  }
  return false;
}

}  // namespace qv::protocol
