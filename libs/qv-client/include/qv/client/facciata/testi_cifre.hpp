#pragma once
// The texts of nine dictated digits, and the texts of a group link: the names a preview may
// show and the four code words both sides read out. Pure functions; none fails.
//
// Digits typed in other scripts become ASCII through regole::ascii_digits, and nine digits
// check through damm_nine_digits_ok (contatti/dettati.hpp).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/crypto/bytes.hpp"

namespace qv::client {

// The 256 code words, one per byte value.
extern const std::array<std::string_view, 256> kParoleDelCodice;

struct GruppoDiCifre {
  std::string cifre;
  std::string compitate;
  bool operator==(const GruppoDiCifre&) const = default;
};

struct CifreDaDettare {
  std::string cifre;
  std::string compitate;
  std::vector<GruppoDiCifre> gruppi;
  std::uint64_t scade_ms = 0;
  bool operator==(const CifreDaDettare&) const = default;
};

// Characters 3n to 3n+2 of a nine-character text; none for n above 2 or any other length.
std::optional<std::string> digit_group(std::string_view text, unsigned n);
// "123 456 789".
std::string group_by_three(std::string_view text);
// "1 2 3, 4 5 6, 7 8 9".
std::string spell_digits(std::string_view text);
CifreDaDettare build_cifre_da_dettare(std::string_view digits, std::uint64_t scade_ms);

// A name a group-link preview shows, or the empty text when it could pass for the link's code:
// it names a code, or holds two different code words.
std::string safe_group_link_text(std::string_view text);
// The four code words of a group link's 64 bytes.
std::string group_code_words(std::span<const std::uint8_t, 64> bytes);

}  // namespace qv::client
