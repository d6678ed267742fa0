#include "diretto/strada.hpp"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <string_view>

namespace qv::client {

namespace {

// The host of the service's URL, between the scheme and the port or path.
std::string service_host(std::string_view url) {
  if (const auto s = url.find("://"); s != std::string_view::npos) url.remove_prefix(s + 3);
  if (url.starts_with('[')) return std::string(url.substr(1, url.find(']') - 1));
  return std::string(url.substr(0, url.find_first_of(":/")));
}

// The local address the route to the service leaves by: the kernel picks it for a UDP socket
// connected there, which sends nothing.
std::optional<canale::Indirizzo> address_towards(const std::string& host) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), "9", &hints, &found) != 0 || !found) return std::nullopt;
  std::optional<canale::Indirizzo> locale;
  const int s = socket(found->ai_family, SOCK_DGRAM, 0);
  if (s >= 0 && connect(s, found->ai_addr, found->ai_addrlen) == 0) {
    sockaddr_storage mine{};
    socklen_t len = sizeof mine;
    if (getsockname(s, reinterpret_cast<sockaddr*>(&mine), &len) == 0) {
      locale = canale::Indirizzo::from_sockaddr(reinterpret_cast<const sockaddr*>(&mine));
    }
  }
  if (s >= 0) ::close(s);
  freeaddrinfo(found);
  if (locale) locale->porta = 0;
  return locale;
}

}  // namespace

std::optional<canale::Indirizzo> direct_file_route(const ClientConfig& config) {
  if (config.file_diretti.indirizzi) {
    for (const auto& ip : *config.file_diretti.indirizzi) {
      if (auto a = canale::Indirizzo::from_ip_text(ip, 0)) return a;
    }
    return std::nullopt;
  }
  return address_towards(service_host(config.service_base_url));
}

}  // namespace qv::client
