/*
 * Screens the ICE candidate lines of a description for a direct file connection and rewrites the
 * accepted ones in one fixed form. filter_direct_file_candidates walks the lines, copies those
 * that are not candidates and hands the others to check_direct_file_candidate, which parses the
 * fields and asks direct_file_address_allowed about address and port. The reference address
 * decides the IP family and whether loopback is acceptable. Nothing is kept between calls.
 */
#include "qv/regole/ice/file_diretti.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <vector>

#include "qv/regole/ice/ice.hpp"
#include "qv/regole/testo/caratteri.hpp"

namespace qv::regole {
namespace {

constexpr std::string_view kCandidatePrefix = "a=candidate:";

// The number must fill the whole text: "80x" stops before the x and gives nullopt, and so does
// 65536 for std::uint16_t, which overflows.
template <typename T>
std::optional<T> parse_decimal(std::string_view text) {
  T value{};
  if (text.empty()) return std::nullopt;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool is_foundation(std::string_view token) {
  return !token.empty() && token.size() <= 32 && std::ranges::all_of(token, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
  });
}

bool is_loopback(const IndirizzoIp& ip) {
  if (!ip.v6) return ip.bytes[0] == 127;
  return std::all_of(ip.bytes.begin(), ip.bytes.end() - 1, [](auto b) { return b == 0; }) && ip.bytes[15] == 1;
}

bool ipv4_allowed(const IndirizzoIp& ip) {
  auto first = ip.bytes[0];
  if (first >= 224 || first == 0) return false;  // multicast, reserved, broadcast, "this network"
  return !(first == 169 && ip.bytes[1] == 254);
}

bool ipv6_allowed(const IndirizzoIp& ip) {
  const auto& b = ip.bytes;
  if (std::ranges::all_of(b, [](auto x) { return x == 0; })) return false;
  if (b[0] == 0xFF) return false;
  // The mask keeps the top two bits of the second byte, so the link-local range fe80 to febf is
  // refused: 0xBF & 0xC0 is 0x80.
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return false;
  // An IPv4 address in mapped form would not meet the checks of ipv4_allowed, so that form is
  // refused whole.
  bool mapped = std::all_of(b.begin(), b.begin() + 10, [](auto x) { return x == 0; }) && b[10] == 0xFF && b[11] == 0xFF;
  return !mapped;
}

}  // namespace

std::optional<IndirizzoIp> parse_ip_address(std::string_view text) {
  // inet_pton needs a terminating zero, which a string_view does not promise.
  std::string zero_terminated(text);
  IndirizzoIp ip;
  if (inet_pton(AF_INET, zero_terminated.c_str(), ip.bytes.data()) == 1) return ip;
  ip.v6 = true;
  if (inet_pton(AF_INET6, zero_terminated.c_str(), ip.bytes.data()) == 1) return ip;
  return std::nullopt;
}

std::string IndirizzoIp::text() const {
  if (!v6) return fmt::format("{}.{}.{}.{}", bytes[0], bytes[1], bytes[2], bytes[3]);
  std::array<std::uint16_t, 8> groups{};
  for (std::size_t i = 0; i < 8; ++i) groups[i] = static_cast<std::uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
  // The longest run of two or more zero groups, the first when runs tie, becomes "::".
  std::size_t best_start = 8, best_length = 0;
  // With no run of two zero groups best_start stays 8, an index the output loop never reaches.
  for (std::size_t i = 0; i < 8;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && groups[j] == 0) ++j;
    // Strictly longer, so 2001:db8:0:0:1:0:0:1 becomes 2001:db8::1:0:0:1.
    if (j - i > best_length && j - i >= 2) best_start = i, best_length = j - i;
    i = j;
  }
  std::string out;
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == best_start) {
      out += "::";
      // The loop's own ++i steps over the last group of the run.
      i += best_length - 1;
      continue;
    }
    if (!out.empty() && !out.ends_with(':')) out.push_back(':');
    out += fmt::format("{:x}", groups[i]);
  }
  return out;
}

bool direct_file_address_allowed(const IndirizzoIp& address, std::uint16_t port, const IndirizzoIp& reference) {
  if (port < 1024 || address.v6 != reference.v6) return false;
  // A loopback candidate passes only with a loopback reference, and a loopback reference accepts
  // nothing else.
  if (is_loopback(address) != is_loopback(reference)) return false;
  return address.v6 ? ipv6_allowed(address) : ipv4_allowed(address);
}

// The first eight tokens are foundation, component, transport, priority, address, port, "typ" and
// type. The result is built anew from the parsed values, so whatever follows the type, such as
// raddr and rport, is dropped, and spelling and spacing become uniform.
std::optional<CandidatoDiretto> check_direct_file_candidate(std::string_view line, const IndirizzoIp& reference) {
  auto trimmed = trim_white_space(line);
  if (!starts_with_ignoring_ascii_case(trimmed, kCandidatePrefix)) return std::nullopt;
  auto tokens = detail::sdp_tokens(trimmed.substr(kCandidatePrefix.size()));
  if (tokens.size() < 8 || !equals_ignoring_ascii_case(tokens[6], "typ")) return std::nullopt;
  if (!is_foundation(tokens[0]) || tokens[1] != "1" || !equals_ignoring_ascii_case(tokens[2], "udp")) return std::nullopt;
  auto priority = parse_decimal<std::uint32_t>(tokens[3]);
  auto address = parse_ip_address(tokens[4]);
  auto port = parse_decimal<std::uint16_t>(tokens[5]);
  if (!priority || !address || !port) return std::nullopt;
  auto type = ascii_lower(tokens[7]);
  if (type != "host" && type != "srflx") return std::nullopt;
  if (!direct_file_address_allowed(*address, *port, reference)) return std::nullopt;
  auto text = fmt::format("a=candidate:{} 1 udp {} {} {} typ {}", tokens[0], *priority, address->text(), *port, type);
  return CandidatoDiretto{std::move(text), type == "srflx", *address, *port};
}

std::string filter_direct_file_candidates(std::string_view description, const IndirizzoIp& reference) {
  std::string out;
  std::size_t hosts = 0, reflexive = 0;
  std::vector<std::pair<IndirizzoIp, std::uint16_t>> seen;
  for (const auto& line : detail::lines_with_endings(description)) {
    if (!detail::is_candidate_line(line.content)) {
      out.append(line.content).append(line.ending);
      continue;
    }
    auto candidate = check_direct_file_candidate(line.content, reference);
    if (!candidate) continue;
    auto& count = candidate->riflesso ? reflexive : hosts;
    auto endpoint = std::pair{candidate->indirizzo, candidate->porta};
    // The limit holds per kind over the whole description, not per media section. Endpoints are
    // compared across both kinds, so a srflx candidate that repeats a host's address and port is
    // dropped.
    if (count == kMaxDirectFileCandidatesPerKind || std::ranges::find(seen, endpoint) != seen.end()) continue;
    seen.push_back(endpoint);
    ++count;
    out.append(candidate->testo).append(line.ending);
  }
  return out;
}

}  // namespace qv::regole
