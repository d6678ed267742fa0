/*
 * Splits http and https addresses into scheme, host, port, path and optional query, and encodes
 * text for use in a query. The parser cuts the text from left to right and gives nullopt at the
 * first part it cannot accept, so callers never see a half-filled address. The same character
 * classes serve the host check and the encoder.
 */
#include "qv/trasporto/nativo/indirizzo.hpp"

#include <charconv>

#include <boost/asio/ip/address.hpp>

#include <fmt/format.h>

namespace qv::trasporto {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_unreserved(char c) { return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool is_host_char(char c) {
  return is_unreserved(c) || c == '%' || c == '!' || c == '$' || c == '&' || c == '\'' || c == '(' || c == ')' ||
         c == '*' || c == '+' || c == ',' || c == ';' || c == '=';
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

// A present but empty query keeps its question mark: "/a" with query "" gives "/a?", while no
// query gives "/a".
std::string Indirizzo::target() const { return query ? percorso + "?" + *query : percorso; }

std::optional<Indirizzo> parse_indirizzo(std::string_view testo) {
  auto sep = testo.find("://");
  if (sep == std::string_view::npos || sep == 0 || !is_alpha(testo[0])) return std::nullopt;
  Indirizzo out;
  out.schema = lower(testo.substr(0, sep));
  if (out.schema != "https" && out.schema != "http") return std::nullopt;
  out.porta = out.schema == "https" ? 443 : 80;
  auto resto = testo.substr(sep + 3);
  // The fragment goes first, so a slash or question mark inside it cannot be taken for the end of
  // the authority.
  if (auto hash = resto.find('#'); hash != std::string_view::npos) resto = resto.substr(0, hash);
  auto fine_autorita = resto.find_first_of("/?");
  auto autorita = resto.substr(0, fine_autorita);
  resto = fine_autorita == std::string_view::npos ? std::string_view{} : resto.substr(fine_autorita);

  std::string_view porta;
  if (autorita.starts_with('[')) {
    auto chiusa = autorita.find(']');
    if (chiusa == std::string_view::npos) return std::nullopt;
    // The brackets are dropped: "[::1]:8443" leaves host "::1" and port text "8443".
    out.host = std::string(autorita.substr(1, chiusa - 1));
    auto dopo = autorita.substr(chiusa + 1);
    if (!dopo.empty()) {
      if (dopo[0] != ':') return std::nullopt;
      porta = dopo.substr(1);
    }
    for (char c : out.host) {
      if (!(is_hex(c) || c == ':' || c == '.')) return std::nullopt;
    }
  } else {
    // Splitting at the last colon leaves any earlier one in the host, where is_host_char refuses
    // it: "a:b:80" fails on "a:b". Without a colon the whole authority is the host.
    auto due_punti = autorita.rfind(':');
    auto host = autorita.substr(0, due_punti);
    if (due_punti != std::string_view::npos) porta = autorita.substr(due_punti + 1);
    for (char c : host) {
      if (!is_host_char(c)) return std::nullopt;
    }
    out.host = lower(host);
  }
  if (out.host.empty()) return std::nullopt;
  // An empty port, as in "host:", keeps the scheme's default. Otherwise the digits must fill the
  // whole text: "80a" stops early and "65536" is over the limit, so both are refused.
  if (!porta.empty()) {
    unsigned valore = 0;
    auto [p, ec] = std::from_chars(porta.data(), porta.data() + porta.size(), valore);
    if (ec != std::errc{} || p != porta.data() + porta.size() || valore > 65535) return std::nullopt;
    out.porta = static_cast<std::uint16_t>(valore);
  }
  auto domanda = resto.find('?');
  out.percorso = std::string(resto.substr(0, domanda));
  if (out.percorso.empty()) out.percorso.push_back('/');
  if (domanda != std::string_view::npos) out.query = std::string(resto.substr(domanda + 1));
  for (char c : resto) {
    // Spaces and line breaks delimit an HTTP request line, so none may enter the target. The cast
    // keeps bytes from 0x80 up from comparing as negative and being refused.
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return std::nullopt;
  }
  return out;
}

std::string form_encode(std::string_view testo) {
  std::string out;
  for (unsigned char c : testo) {
    // Form encoding differs from the unreserved set in two characters: the tilde is escaped and
    // the asterisk kept. "a b~*" becomes "a+b%7E*".
    if ((is_unreserved(static_cast<char>(c)) && c != '~') || c == '*') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

bool is_ip_literal(const std::string& host) {
  boost::system::error_code ec;
  boost::asio::ip::make_address(host, ec);
  return !ec;
}

}  // namespace qv::trasporto
