/*
 * Judges addresses by their text alone, without resolving or opening them. Two checks compare
 * against the application's origin, the page check building on the origin check; the third takes
 * an https link apart and returns it unchanged or with the first reason found to refuse it.
 */
#include "sistema/guscio/indirizzi.hpp"

#include <array>
#include <cstdint>

#include "qv/protocol/nomi_e_link/collegamento.hpp"
#include "sistema/guscio/guscio.hpp"

namespace qv::desktop::guscio {
namespace {

// Marks of direction and characters that draw nothing, as UTF-8.
bool has_hidden_characters(std::string_view testo) {
  constexpr auto kNascosti = std::to_array<std::string_view>({
      "\u00ad", "\u061c", "\u180e", "\u200b", "\u200c", "\u200d", "\u200e", "\u200f", "\u202a", "\u202b",
      "\u202c", "\u202d", "\u202e", "\u2060", "\u2061", "\u2062", "\u2063", "\u2064", "\u2066", "\u2067",
      "\u2068", "\u2069", "\ufeff",
  });
  for (const auto segno : kNascosti) {
    if (testo.find(segno) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

bool is_own_origin(std::string_view indirizzo) {
  if (!indirizzo.starts_with(kOrigine)) return false;
  const auto resto = indirizzo.substr(kOrigine.size());
  // What follows the origin must begin a path, query or fragment: a bare prefix test would also
  // accept "localhost.example" or "localhost:80" after the scheme.
  return resto.empty() || resto.front() == '/' || resto.front() == '?' || resto.front() == '#';
}

bool solo_pagina_propria(std::string_view indirizzo, std::string_view pagina) {
  if (!is_own_origin(indirizzo)) return false;
  const auto resto = indirizzo.substr(kOrigine.size());
  return resto.substr(0, resto.find_first_of("?#")) == pagina;
}

std::expected<std::string, MotivoDelLink> https_link_text(std::string_view indirizzo) {
  constexpr std::string_view schema = "https://";
  if (!indirizzo.starts_with(schema)) return std::unexpected("non_https");
  // With no delimiter the length wraps to a huge count, which substr cuts to the end of the text.
  const auto autorita = indirizzo.substr(schema.size(), indirizzo.find_first_of("/?#", schema.size()) - schema.size());
  if (autorita.find('@') != std::string_view::npos) return std::unexpected("con_utente");
  // The last colon starts the port, unless a closing bracket ends an IPv6 literal: "[::1]:443"
  // gives "[::1]", and ":443" an empty host.
  const auto host = autorita.substr(0, autorita.rfind(':') == std::string_view::npos || autorita.ends_with(']')
                                           ? autorita.size()
                                           : autorita.rfind(':'));
  if (host.empty()) return std::unexpected("senza_host");
  for (const unsigned char c : indirizzo) {
    if (c <= 0x20 || c == 0x7f) return std::unexpected("non_https");
  }
  if (has_hidden_characters(indirizzo) || has_hidden_characters(protocol::percent_decode_loose(indirizzo))) {
    return std::unexpected("nascosti");
  }
  return std::string(indirizzo);
}

}  // namespace qv::desktop::guscio
