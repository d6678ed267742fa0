#pragma once
// A UDP socket address, IPv4 or IPv6, as the channel's candidates, STUN attributes and the
// caller's socket name it.

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sockaddr;
struct sockaddr_storage;

namespace qv::canale {

struct Indirizzo {
  // IPv4 in the first four bytes.
  std::array<std::uint8_t, 16> ip{};
  bool v6 = false;
  std::uint16_t porta = 0;

  // A literal address ("192.0.2.1", "2001:db8::1"); no names, no brackets.
  static std::optional<Indirizzo> from_ip_text(std::string_view text, std::uint16_t porta);
  static std::optional<Indirizzo> from_sockaddr(const sockaddr* address);

  // Fills `out` and returns its length.
  unsigned to_sockaddr(sockaddr_storage& out) const;
  std::string ip_text() const;
  // "192.0.2.1:3478", "[2001:db8::1]:3478".
  std::string text() const;
  bool unspecified() const;

  friend bool operator==(const Indirizzo&, const Indirizzo&) = default;
  friend auto operator<=>(const Indirizzo&, const Indirizzo&) = default;
};

}  // namespace qv::canale
