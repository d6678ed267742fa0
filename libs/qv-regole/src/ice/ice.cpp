/*
 * Rewrites and inspects the ICE parts of session descriptions: it masks addresses, removes or
 * extracts candidates, filters server URLs and compares two descriptions for a restart or changed
 * fingerprints. The functions that give a description back use lines_with_endings, so that
 * untouched lines keep their exact bytes, while those that only read use plain_lines. Masking of
 * candidates rests on mask_ice_candidate_line, which mask_ice_candidate wraps for
 * mask_sdp_addresses. The helpers return views, so the text passed in must outlive their results.
 */
#include "qv/regole/ice/ice.hpp"

#include <algorithm>
#include <set>

#include "qv/regole/testo/caratteri.hpp"

namespace qv::regole {
namespace detail {

// Content and ending together give back the input. The ending takes the whole run of carriage
// returns and line feeds: "a\r\r\n" splits into "a" and "\r\r\n". A blank line has empty content,
// and a last line without a line feed is still returned.
std::vector<LineWithEnding> lines_with_endings(std::string_view text) {
  std::vector<LineWithEnding> lines;
  for (std::size_t start = 0; start < text.size();) {
    auto feed = text.find('\n', start);
    auto end = feed == std::string_view::npos ? text.size() : feed + 1;
    auto piece = text.substr(start, end - start);
    auto content_end = piece.find_last_not_of("\r\n");
    auto content = content_end == std::string_view::npos ? std::string_view{} : piece.substr(0, content_end + 1);
    lines.push_back({content, piece.substr(content.size())});
    start = end;
  }
  return lines;
}

// A run of separators yields no empty token. The tokens point into the text, which joins_back
// relies on.
std::vector<std::string_view> sdp_tokens(std::string_view text) {
  // A test per character, where a search of the separators' set would scan the set each time.
  auto separator = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
  std::vector<std::string_view> tokens;
  // A candidate line has some twelve tokens: one allocation for the usual line.
  tokens.reserve(16);
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && separator(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !separator(text[i])) ++i;
    if (i > start) tokens.push_back(text.substr(start, i - start));
  }
  return tokens;
}

bool is_candidate_line(std::string_view content) {
  return starts_with_ignoring_ascii_case(trim_start_where(content, is_white_space), "a=candidate:");
}

}  // namespace detail

namespace {

using detail::sdp_tokens;

std::string join(const std::vector<std::string_view>& tokens) {
  std::string out;
  // Starts from one byte per token to leave room for the spaces.
  std::size_t size = tokens.size();
  for (auto token : tokens) size += token.size();
  out.reserve(size);
  for (auto token : tokens) {
    if (!out.empty()) out.push_back(' ');
    out.append(token);
  }
  return out;
}

// The text cut at every line feed, a carriage return before it removed.
std::vector<std::string_view> plain_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < text.size();) {
    auto feed = text.find('\n', start);
    auto end = feed == std::string_view::npos ? text.size() : feed;
    auto line = text.substr(start, end - start);
    // Without a line feed the last line keeps its carriage return; the callers here trim the line
    // themselves.
    if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = feed == std::string_view::npos ? text.size() : feed + 1;
  }
  return lines;
}

// A port of 0 marks a refused media section in SDP and must survive, even as "0/2"; another port
// such as "49170/2" becomes "9", the discard port. The rest of the line is kept, joined by single
// spaces.
std::string masked_media_line(std::string_view line) {
  auto tokens = sdp_tokens(line);
  if (tokens.size() >= 2 && tokens[1].substr(0, tokens[1].find('/')) != "0") tokens[1] = "9";
  return join(tokens);
}

// The first token holds the port, the third the address type. A line with the port alone gets no
// address added: "a=rtcp:53020" becomes "a=rtcp:9".
std::string masked_rtcp_line(std::string_view line) {
  auto tokens = sdp_tokens(line);
  if (tokens.size() < 2) return "a=rtcp:9";
  if (tokens.size() >= 3 && equals_ignoring_ascii_case(tokens[2], "IP6")) return "a=rtcp:9 IN IP6 ::";
  return "a=rtcp:9 IN IP4 0.0.0.0";
}

std::vector<std::string> user_fragments(std::string_view description) {
  constexpr std::string_view kPrefix = "a=ice-ufrag:";
  std::vector<std::string> fragments;
  for (auto line : plain_lines(description)) {
    auto trimmed = trim_white_space(line);
    if (trimmed.starts_with(kPrefix)) fragments.emplace_back(trim_white_space(trimmed.substr(kPrefix.size())));
  }
  return fragments;
}

// A set in lower case, so order, repeats and the case of the hexadecimal digits do not count as a
// difference.
std::set<std::string> fingerprints(std::string_view description) {
  constexpr std::string_view kPrefix = "a=fingerprint:";
  std::set<std::string> found;
  for (auto line : plain_lines(description)) {
    auto trimmed = trim_white_space(line);
    if (starts_with_ignoring_ascii_case(trimmed, kPrefix)) found.insert(lower_full(trimmed.substr(kPrefix.size())));
  }
  return found;
}

}  // namespace

// With lascia set the description comes back unchanged. Otherwise the recognised lines are written
// without their leading white space, while other lines are copied as they are.
std::string mask_sdp_addresses(std::string_view description, bool lascia) {
  if (lascia) return std::string(description);
  std::string out;
  for (const auto& line : detail::lines_with_endings(description)) {
    auto text = trim_start_where(line.content, is_white_space);
    if (starts_with_ignoring_ascii_case(text, "a=candidate:")) {
      // No value means the candidate may not be sent, so its line ending goes with it and no blank
      // line is left behind.
      if (auto masked = mask_ice_candidate(text, false)) out.append(*masked).append(line.ending);
    } else if (starts_with_ignoring_ascii_case(text, "c=")) {
      auto tokens = sdp_tokens(text);
      bool ip6 = tokens.size() >= 2 && equals_ignoring_ascii_case(tokens[1], "IP6");
      out.append(ip6 ? "c=IN IP6 ::" : "c=IN IP4 0.0.0.0").append(line.ending);
    } else if (starts_with_ignoring_ascii_case(text, "a=rtcp:")) {
      out.append(masked_rtcp_line(text)).append(line.ending);
    } else if (starts_with_ignoring_ascii_case(text, "m=")) {
      out.append(masked_media_line(text)).append(line.ending);
    } else {
      out.append(line.content).append(line.ending);
    }
  }
  return out;
}

namespace {

// Whether the tokens, joined by single spaces, give the text back.
bool joins_back(std::string_view text, const std::vector<std::string_view>& tokens) {
  std::size_t at = 0;
  for (auto token : tokens) {
    if (at != 0 && (at >= text.size() || text[at++] != ' ')) return false;
    // Compares positions, not characters, so the tokens must still be views of this text. For "a
    // b" the second token starts at 3 while at is 2, and the answer is false.
    if (token.data() != text.data() + at) return false;
    at += token.size();
  }
  return at == text.size();
}

}  // namespace

// The first member of the result tells whether the candidate may be sent; the second holds new
// text only if it had to change. Of non-empty candidates only the relay type passes, since its
// main address is that of the relay, while raddr and rport can still show the sender's own and are
// overwritten.
CandidatoMascherato mask_ice_candidate_line(std::string_view candidate, bool lascia) {
  // An empty candidate, the usual sign that gathering has ended, passes as it came.
  if (lascia || trim_white_space(candidate).empty()) return {true, std::nullopt};
  auto tokens = sdp_tokens(candidate);
  auto typ = std::ranges::find_if(tokens, [](auto token) { return equals_ignoring_ascii_case(token, "typ"); });
  if (typ == tokens.end() || typ + 1 == tokens.end()) return {};
  if (!equals_ignoring_ascii_case(*(typ + 1), "relay")) return {};
  // Must run before the loop, which puts views of literals among the tokens.
  bool uguale = joins_back(candidate, tokens);
  // The bound leaves room for a value after the key, so a closing "raddr" without one is not
  // touched.
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    std::string_view nascosto;
    if (equals_ignoring_ascii_case(tokens[i], "raddr")) {
      nascosto = "0.0.0.0";
    } else if (equals_ignoring_ascii_case(tokens[i], "rport")) {
      nascosto = "0";
    } else {
      continue;
    }
    // Steps onto the value, which is then not read as a key itself.
    ++i;
    uguale = uguale && tokens[i] == nascosto;
    tokens[i] = nascosto;
  }
  if (uguale) return {true, std::nullopt};
  return {true, join(tokens)};
}

// Folds the result into one optional: nullopt means drop the candidate, and a string is the text
// to send, copied when nothing changed.
std::optional<std::string> mask_ice_candidate(std::string_view candidate, bool lascia) {
  auto mascherato = mask_ice_candidate_line(candidate, lascia);
  if (!mascherato.inviabile) return std::nullopt;
  if (mascherato.riscritto) return std::move(*mascherato.riscritto);
  return std::string(candidate);
}

// Either flag alone is enough to keep the candidates.
std::string strip_sdp_candidates(std::string_view description, bool first, bool second) {
  if (first || second) return std::string(description);
  std::string out;
  for (const auto& line : detail::lines_with_endings(description))
    if (!detail::is_candidate_line(line.content)) out.append(line.content).append(line.ending);
  return out;
}

// Sections are numbered from 0 by their "m=" lines, and candidates before the first one are
// ignored. Reading stops for good at kMaxSdpCandidates.
std::vector<CandidatoSdp> extract_sdp_candidates(std::string_view description) {
  std::vector<CandidatoSdp> candidates;
  std::optional<std::uint32_t> section;
  std::optional<std::string> mid;
  std::size_t section_start = 0;
  for (auto raw : plain_lines(description)) {
    auto line = trim_white_space(raw);
    if (line.starts_with("m=")) {
      // Stays at the largest value instead of wrapping to 0, which would mix late candidates with
      // the first section.
      section = section ? (*section == UINT32_MAX ? *section : *section + 1) : 0;
      mid.reset();
      section_start = candidates.size();
      continue;
    }
    if (!section) continue;
    if (line.size() >= 6 && line.starts_with("a=mid:")) {
      mid = std::string(trim_white_space(line.substr(6)));
      // "a=mid:" may come after candidates of its own section, so those already collected since
      // section_start receive it too.
      for (auto i = section_start; i < candidates.size(); ++i) candidates[i].mid = mid;
    } else if (starts_with_ignoring_ascii_case(line, "a=candidate:")) {
      if (candidates.size() == kMaxSdpCandidates) break;
      // Drops "a=", leaving text that begins with "candidate:".
      candidates.push_back({std::string(line.substr(2)), *section, mid});
    }
  }
  return candidates;
}

// STUN addresses are kept whatever the flag says. With relay_ammesso, turn passes with no
// transport or udp, and turns with no transport or tcp. So a turn address with "transport=TCP" is
// dropped, as the value is lowered before the comparison. Kept addresses are trimmed but retain
// their own case.
std::vector<std::string> filter_ice_server_urls(const std::vector<std::string>& urls, bool relay_ammesso) {
  std::vector<std::string> kept;
  for (const auto& url : urls) {
    auto trimmed = trim_white_space(url);
    auto colon = trimmed.find(':');
    if (colon == std::string_view::npos) continue;
    auto scheme = ascii_lower(trimmed.substr(0, colon));
    std::optional<std::string> transport;
    if (auto question = trimmed.find('?', colon + 1); question != std::string_view::npos) {
      auto query = trimmed.substr(question + 1);
      // The first transport parameter wins. At the last parameter amp equals query.size(), so
      // start moves one past it and the loop ends; an empty query takes one harmless turn.
      for (std::size_t start = 0; start <= query.size() && !transport;) {
        auto amp = std::min(query.find('&', start), query.size());
        auto parameter = query.substr(start, amp - start);
        auto equal = parameter.find('=');
        if (equal != std::string_view::npos && equals_ignoring_ascii_case(parameter.substr(0, equal), "transport"))
          transport = ascii_lower(parameter.substr(equal + 1));
        start = amp + 1;
      }
    }
    bool keep = scheme == "stun" || scheme == "stuns" ||
                (scheme == "turn" && relay_ammesso && (!transport || *transport == "udp")) ||
                (scheme == "turns" && relay_ammesso && (!transport || *transport == "tcp"));
    if (keep) kept.emplace_back(trimmed);
  }
  return kept;
}

// True only if no fragment of the new description was in the previous one; a single one carried
// over means no restart. A missing previous description, or no fragments on one side, gives false.
bool ice_restarted(const std::optional<std::string>& previous, std::string_view next) {
  if (!previous) return false;
  auto before = user_fragments(*previous);
  auto after = user_fragments(next);
  if (before.empty() || after.empty()) return false;
  return std::ranges::none_of(after, [&](const auto& fragment) { return std::ranges::find(before, fragment) != before.end(); });
}

// Here one added or removed fingerprint is enough, unlike in ice_restarted, but an empty side
// still gives false.
bool fingerprints_changed(const std::optional<std::string>& previous, std::string_view next) {
  if (!previous) return false;
  auto before = fingerprints(*previous);
  auto after = fingerprints(next);
  if (before.empty() || after.empty()) return false;
  return before != after;
}

}  // namespace qv::regole
