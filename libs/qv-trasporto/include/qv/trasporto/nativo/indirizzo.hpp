#pragma once
// The parts of an absolute address that the transport and the request core need.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::trasporto {

struct Indirizzo {
  // Lower case.
  std::string schema;
  // Without the brackets of an IPv6 literal.
  std::string host;
  std::uint16_t porta = 0;
  // "/" when the address has no path.
  std::string percorso;
  // Without the "?"; none when the address has no "?".
  std::optional<std::string> query;

  // The path and the query, as the request line carries them.
  std::string target() const;
};

// Scheme "://" authority, then path, query and fragment (dropped). Only http and https.
std::optional<Indirizzo> parse_indirizzo(std::string_view testo);

// application/x-www-form-urlencoded: letters, digits and "*-._" stay, a blank becomes "+".
std::string form_encode(std::string_view testo);

// An IPv4 or IPv6 literal, which TLS sends no server name for.
bool is_ip_literal(const std::string& host);

}  // namespace qv::trasporto
