#include "sistema/webrtc/server_ice.hpp"

#include <cctype>
#include <charconv>

#include <fmt/format.h>

namespace qv::desktop::webrtc {
namespace {

struct Indirizzo {
  std::string_view host;
  unsigned porta = 0;
  std::string_view query;
};

bool is_unreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

bool is_host_text(std::string_view host) {
  if (host.empty()) return false;
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return false;
    host = host.substr(1, host.size() - 2);
    for (const char c : host) {
      if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.')) return false;
    }
    return true;
  }
  for (const char c : host) {
    if (!(is_unreserved(c) && c != '~')) return false;
  }
  return true;
}

// "host[:port][?query]" after the scheme's colon.
std::optional<Indirizzo> read_address(std::string_view resto, unsigned porta_di_base) {
  Indirizzo out{{}, porta_di_base, {}};
  if (const auto q = resto.find('?'); q != std::string_view::npos) {
    out.query = resto.substr(q + 1);
    resto = resto.substr(0, q);
  }
  const auto chiusa = resto.rfind(']');
  const auto due_punti = resto.rfind(':');
  if (due_punti != std::string_view::npos && (chiusa == std::string_view::npos || due_punti > chiusa)) {
    const std::string_view porta = resto.substr(due_punti + 1);
    const auto [fine, errore] = std::from_chars(porta.data(), porta.data() + porta.size(), out.porta);
    if (porta.empty() || errore != std::errc{} || fine != porta.data() + porta.size() || out.porta == 0 ||
        out.porta > 65535) {
      return std::nullopt;
    }
    resto = resto.substr(0, due_punti);
  }
  if (!is_host_text(resto)) return std::nullopt;
  out.host = resto;
  return out;
}

// Only the transport query means anything to a TURN client.
std::optional<std::string_view> read_transport(std::string_view query) {
  if (query.empty()) return std::string_view{};
  if (query == "transport=udp" || query == "transport=tcp") return query;
  return std::nullopt;
}

}  // namespace

std::string percent_escape(std::string_view testo) {
  std::string out;
  for (const char c : testo) {
    if (is_unreserved(c)) {
      out += c;
    } else {
      out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    }
  }
  return out;
}

ServerPerWebrtcbin server_per_webrtcbin(const ConfigurazioneIce& server) {
  ServerPerWebrtcbin out;
  for (const std::string& url : server.urls) {
    const std::string_view testo = url;
    const auto due_punti = testo.find(':');
    if (due_punti == std::string_view::npos) continue;
    const std::string_view schema = testo.substr(0, due_punti);
    const std::string_view resto = testo.substr(due_punti + 1);
    if (schema == "stun") {
      const auto indirizzo = read_address(resto, 3478);
      if (!indirizzo || !indirizzo->query.empty() || out.stun) continue;
      out.stun = fmt::format("stun://{}:{}", indirizzo->host, indirizzo->porta);
    } else if (schema == "turn" || schema == "turns") {
      const auto indirizzo = read_address(resto, schema == "turn" ? 3478 : 5349);
      if (!indirizzo || !server.username || !server.credential) continue;
      const auto transport = read_transport(indirizzo->query);
      if (!transport) continue;
      out.turn.push_back(fmt::format("{}://{}:{}@{}:{}{}{}", schema, percent_escape(*server.username),
                                     percent_escape(*server.credential), indirizzo->host, indirizzo->porta,
                                     transport->empty() ? "" : "?", *transport));
    }
  }
  return out;
}

}  // namespace qv::desktop::webrtc
