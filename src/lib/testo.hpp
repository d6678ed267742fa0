#pragma once
// Small text helpers the desktop's files share: white space, characters, printable ASCII and a
// system error's text.

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace qv::desktop {

inline constexpr std::string_view kBianchi = " \t\r\n\f\v";

// Without the white space at either end.
inline std::string_view trim(std::string_view testo) {
  const auto inizio = testo.find_first_not_of(kBianchi);
  if (inizio == std::string_view::npos) return {};
  return testo.substr(inizio, testo.find_last_not_of(kBianchi) - inizio + 1);
}

// UTF-8 characters: the bytes that do not continue one.
inline std::size_t characters(std::string_view testo) {
  return static_cast<std::size_t>(
      std::ranges::count_if(testo, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// "!" to "~": no blank, no control, nothing past ASCII.
inline bool printable_ascii(std::string_view testo) {
  return std::ranges::all_of(testo, [](char c) { return c >= '!' && c <= '~'; });
}

inline std::string system_text(int codice) { return std::strerror(codice); }

}  // namespace qv::desktop
