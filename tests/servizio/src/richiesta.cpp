/*
 * Reads the parts of an HTTP request that handlers ask for and builds the JSON error response they
 * share. dividi_destinazione cuts the target into path and query, and parametro later searches
 * that raw query, decoding as it goes.
 */
#include "qv/servizio/richiesta.hpp"

#include <algorithm>
#include <cctype>

#include "qv/protocol/json/writer.hpp"

namespace qv::servizio {
namespace {

// The casts matter: tolower is undefined for a negative char.
bool uguali_senza_maiuscole(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

int cifra_esadecimale(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Turns "a+b%21" into "a b!". A percent sign without two hex digits after it is kept as it is, so
// "%4" and "%zz" come out unchanged.
std::string decodifica_modulo(std::string_view testo) {
  std::string out;
  for (std::size_t i = 0; i < testo.size(); ++i) {
    if (testo[i] == '+') {
      out += ' ';
    } else if (testo[i] == '%' && i + 2 < testo.size() && cifra_esadecimale(testo[i + 1]) >= 0 && cifra_esadecimale(testo[i + 2]) >= 0) {
      out += static_cast<char>(cifra_esadecimale(testo[i + 1]) * 16 + cifra_esadecimale(testo[i + 2]));
      i += 2;
    } else {
      out += testo[i];
    }
  }
  return out;
}

}  // namespace

std::optional<std::string_view> Richiesta::intestazione(std::string_view nome) const {
  for (const auto& [n, v] : intestazioni) {
    if (uguali_senza_maiuscole(n, nome)) return v;
  }
  return std::nullopt;
}

// The first matching key wins. For "a=1&b", "b" gives an empty string and "c" gives nullopt.
// Splitting comes before decoding, so an encoded %26 or %3D stays part of its value.
std::optional<std::string> Richiesta::parametro(std::string_view chiave) const {
  std::string_view resto = query;
  while (!resto.empty()) {
    const auto fine = resto.find('&');
    const std::string_view coppia = resto.substr(0, fine);
    const auto uguale = coppia.find('=');
    if (decodifica_modulo(coppia.substr(0, uguale)) == chiave) {
      return uguale == std::string_view::npos ? std::string() : decodifica_modulo(coppia.substr(uguale + 1));
    }
    if (fine == std::string_view::npos) break;
    resto.remove_prefix(fine + 1);
  }
  return std::nullopt;
}

// The writer quotes both texts, so they may contain any punctuation.
Risposta rifiuto(unsigned stato, std::string_view codice, std::string_view testo) {
  protocol::json::Writer w;
  w.begin_object();
  w.key("error");
  w.string(testo);
  w.key("codice");
  w.string(codice);
  w.end_object();
  return {stato, w.take()};
}

// Cuts at the first question mark: "/a?x=1?y" gives "/a" and "x=1?y".
std::pair<std::string, std::string> dividi_destinazione(std::string_view destinazione) {
  const auto domanda = destinazione.find('?');
  if (domanda == std::string_view::npos) return {std::string(destinazione), {}};
  return {std::string(destinazione.substr(0, domanda)), std::string(destinazione.substr(domanda + 1))};
}

}  // namespace qv::servizio
