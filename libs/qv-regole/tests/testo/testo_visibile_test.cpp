#include <gtest/gtest.h>

#include "qv/regole/testo/testo_visibile.hpp"

namespace qv::regole {
namespace {

using Cases = std::vector<std::pair<std::string, std::optional<std::string>>>;

TEST(CleanVisibleText, CleansForDisplay) {
  // GCC 12 -O2 falsely reports this string join out of bounds (the PCH drops libstdc++'s pragma).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
  const Cases cases = {
      {"  ciao \t\n  mondo  ", "ciao mondo"},
      {"a\u200bb\ufeffc\u00add", "abcd"},
      {"\u202eabc\u2066d\u2069", "abcd"},
      {"a\u0007b\u0090c", "abc"},
      {"a\u0085b", "a b"},
      {"a\u00a0\u3000b", "a b"},
      {"a \u200b b", "a b"},
      {"e\u0301\u0302\u0303\u0304\u0305\u0306x", "e\u0301\u0302\u0303\u0304x"},
      {"\u0301\u0302\u0303\u0304\u0305a", "\u0301\u0302\u0303\u0304a"},
      {"a \u0301\u0302b", "a b"},
      {"a \U0001F3FDb", "a b"},
      {"a\U0001F3FD", "a\U0001F3FD"},
      {"\U0001F468\u200d\U0001F469", "\U0001F468\U0001F469"},
      {"", std::nullopt},
      {" \u200b\t\u0001\u202e", std::nullopt},
      {"ok\xff", "ok"},
      {std::string(50, 'x'), std::string(40, 'x')},
      {std::string(39, 'x') + " yz", std::string(39, 'x').append(" ")},
      {std::string(45, 'x') + "\u00e8", std::string(40, 'x')},
  };
#pragma GCC diagnostic pop
  for (const auto& [input, expected] : cases) EXPECT_EQ(clean_visible_text(input), expected) << input;
}

TEST(CleanVisibleText, TellsACutNameFromAWholeOne) {
  // What the cleaning drops is not counted; a mark counts as a character of its own.
  // GCC 12 -O2 falsely reports these string joins out of bounds (the PCH drops libstdc++'s pragma).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
  const std::vector<std::pair<std::string, bool>> cases = {
      {std::string(40, 'x'), false},
      {std::string(41, 'x'), true},
      {std::string(40, 'x') + "   ", false},
      {"  " + std::string(20, 'x') + "\u200b\u202e    " + std::string(19, 'x'), false},
      {std::string(39, 'x') + "\u00e8", false},
      {std::string(39, 'x') + "\u00e8\u0301", true},
      {std::string(39, 'x') + " yz", true},
      {"", false},
  };
#pragma GCC diagnostic pop
  for (const auto& [input, cut] : cases) EXPECT_EQ(display_form_cuts(input), cut) << input;
}

TEST(CleanVisibleText, AKeptNameSaysWhetherItWasCut) {
  // What the record says holds; a record that says nothing is read by the name's length in
  // characters, a mark counted as one.
  struct Caso {
    std::string kept;
    std::optional<bool> cut;
    bool letto;
  };
  const std::vector<Caso> cases = {
      {std::string(40, 'x'), true, true},
      {std::string(40, 'x'), false, false},
      {"Bruno", true, true},
      {std::string(40, 'x'), std::nullopt, true},
      {std::string(39, 'x') + "\u00e8", std::nullopt, true},
      {std::string(39, 'x'), std::nullopt, false},
      {std::string(38, 'x') + "e\u0301", std::nullopt, true},
  };
  for (const auto& c : cases) EXPECT_EQ(kept_name_cut(c.kept, c.cut), c.letto) << c.kept;
}

TEST(CleanVisibleText, ANameFromAnotherRecordReadsWithItsCutMark) {
  // GCC 12 -O2 falsely reports these string joins out of bounds (the PCH drops libstdc++'s pragma).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
  const Cases cases = {
      {"  Bruno  Rossi ", "Bruno Rossi"},
      {std::string(41, 'x'), std::string(40, 'x') + "\u2026"},
      // Kept cut by its sender, who says nothing of it.
      {std::string(40, 'x'), std::string(40, 'x') + "\u2026"},
      {std::string(39, 'x') + " yz", std::string(39, 'x') + " \u2026"},
      // Kept cut on a blank, which the cleaning then drops.
      {std::string(39, 'x') + " ", std::string(39, 'x') + "\u2026"},
      {std::string(39, 'x'), std::string(39, 'x')},
      {" \u200b", std::nullopt},
  };
#pragma GCC diagnostic pop
  for (const auto& [input, expected] : cases) EXPECT_EQ(shown_kept_name(input), expected) << input;
}

TEST(CleanVisibleText, FullFormKeepsJoinersAndCutsAtBytes) {
  const Cases cases = {
      {"\U0001F468\u200d\U0001F469", "\U0001F468\u200d\U0001F469"},
      {"a\u200cb", "a\u200cb"},
      {"\u200da", "a"},
      {"a \u200db", "a b"},
      {std::string(50, 'x'), std::string(50, 'x')},
      {" \t", std::nullopt},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(clean_visible_text_opt(input), expected) << input;

  std::string wide;
  for (int i = 0; i < 100; ++i) wide += "\u20ac";
  EXPECT_EQ(clean_visible_text_opt(wide)->size(), 255u);
  // GCC 12 -O2 falsely reports this string join out of bounds (the PCH drops libstdc++'s pragma).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
  EXPECT_EQ(clean_visible_text_opt(std::string(255, 'a') + " b"), std::string(255, 'a'));
#pragma GCC diagnostic pop
}

TEST(CleanVisibleText, ContinuingCharacters) {
  for (char32_t c : {U'\u0301', U'\u200c', U'\u200d', U'\uff9e', U'\uff9f', U'\U0001F3FB', U'\U0001F3FF', U'\U000E0041'})
    EXPECT_TRUE(extends_previous_character(c)) << static_cast<std::uint32_t>(c);
  for (char32_t c : {U'a', U' ', U'\U0001F3FA', U'\U000E0080'})
    EXPECT_FALSE(extends_previous_character(c)) << static_cast<std::uint32_t>(c);
}

TEST(DeviceNameClaim, OnlyTheExactWordsClaim) {
  EXPECT_EQ(device_name_claim("  Questo Dispositivo \t", true), 1);
  EXPECT_EQ(device_name_claim("QUESTO DISPOSITIVO", false), 2);
  EXPECT_EQ(device_name_claim("Questo Dispositivo 2", true), 0);
  EXPECT_EQ(device_name_claim("Il mio PC", false), 0);
}

TEST(PlaceholderTag, SixHexadecimalDigitsAfterThePrefix) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"Sconosciuto.A1B2C3D4", "a1b2c3"},
      {"sconosciuto.abcdef", "abcdef"},
      {"sconosciuto.abcde", std::nullopt},
      {"sconosciuto.abcdeg", std::nullopt},
      {"sconosciuto", std::nullopt},
      {"xsconosciuto.abcdef", std::nullopt},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(placeholder_tag_of_username(input), expected) << input;
}

}  // namespace
}  // namespace qv::regole
