/*
 * Converts one value type, an address with its port and family flag, to and from text and the
 * socket API's structures. The address bytes stay in network order and the port in host order, so
 * the conversions swap the port alone. IPv4 fills the first 4 bytes and IPv6 all 16, and the flag
 * decides how many are read.
 */
#include "qv/canale/indirizzo.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace qv::canale {

std::optional<Indirizzo> Indirizzo::from_ip_text(std::string_view text, std::uint16_t porta) {
  if (text.empty() || text.size() > 64) return std::nullopt;
  // inet_pton reads up to a terminating zero, which a view need not have.
  std::string copy(text);
  Indirizzo out;
  out.porta = porta;
  if (inet_pton(AF_INET, copy.c_str(), out.ip.data()) == 1) return out;
  if (inet_pton(AF_INET6, copy.c_str(), out.ip.data()) == 1) {
    out.v6 = true;
    return out;
  }
  return std::nullopt;
}

// The pointer must be non-null and lead to the whole structure its family names, since that many
// bytes are copied.
std::optional<Indirizzo> Indirizzo::from_sockaddr(const sockaddr* address) {
  Indirizzo out;
  if (address->sa_family == AF_INET) {
    sockaddr_in in{};
    std::memcpy(&in, address, sizeof in);
    std::memcpy(out.ip.data(), &in.sin_addr, 4);
    out.porta = ntohs(in.sin_port);
    return out;
  }
  if (address->sa_family == AF_INET6) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, address, sizeof in6);
    std::memcpy(out.ip.data(), &in6.sin6_addr, 16);
    out.v6 = true;
    out.porta = ntohs(in6.sin6_port);
    return out;
  }
  return std::nullopt;
}

unsigned Indirizzo::to_sockaddr(sockaddr_storage& out) const {
  std::memset(&out, 0, sizeof out);
  if (v6) {
    sockaddr_in6 in6{};
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(porta);
    std::memcpy(&in6.sin6_addr, ip.data(), 16);
    std::memcpy(&out, &in6, sizeof in6);
    return sizeof in6;
  }
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_port = htons(porta);
  std::memcpy(&in.sin_addr, ip.data(), 4);
  std::memcpy(&out, &in, sizeof in);
  return sizeof in;
}

std::string Indirizzo::ip_text() const {
  char buffer[INET6_ADDRSTRLEN] = {};
  inet_ntop(v6 ? AF_INET6 : AF_INET, ip.data(), buffer, sizeof buffer);
  return buffer;
}

std::string Indirizzo::text() const {
  std::string host = ip_text();
  // The brackets part the address's own colons from the one before the port, as in [::1]:5000.
  if (v6) host = "[" + host + "]";
  return host + ":" + std::to_string(porta);
}

bool Indirizzo::unspecified() const {
  auto end = ip.begin() + (v6 ? 16 : 4);
  return std::all_of(ip.begin(), end, [](std::uint8_t b) { return b == 0; });
}

}  // namespace qv::canale
