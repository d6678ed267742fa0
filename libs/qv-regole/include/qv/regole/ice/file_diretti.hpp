#pragma once
// The narrow, verified form of the candidates of a direct file channel: UDP host and
// server-reflexive candidates of component 1 on addresses that can carry the transfer.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace qv::regole {

inline constexpr std::size_t kMaxDirectFileCandidatesPerKind = 8;

struct IndirizzoIp {
  bool v6 = false;
  std::array<std::uint8_t, 16> bytes{};  // an IPv4 address in the first four
  bool operator==(const IndirizzoIp&) const = default;
  std::string text() const;  // dotted decimal, or the shortest IPv6 form
};

// Dotted IPv4 or IPv6 text; nothing for anything else.
std::optional<IndirizzoIp> parse_ip_address(std::string_view text);

struct CandidatoDiretto {
  std::string testo;
  bool riflesso = false;
  IndirizzoIp indirizzo;
  std::uint16_t porta = 0;
  bool operator==(const CandidatoDiretto&) const = default;
};

std::string filter_direct_file_candidates(std::string_view description, const IndirizzoIp& reference);
std::optional<CandidatoDiretto> check_direct_file_candidate(std::string_view line, const IndirizzoIp& reference);
bool direct_file_address_allowed(const IndirizzoIp& address, std::uint16_t port, const IndirizzoIp& reference);

}  // namespace qv::regole
