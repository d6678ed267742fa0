/*
 * Checks two ways of folding typed text: fold_words keeps plain letters only, while
 * fold_spaces_lower keeps digits and punctuation.
 */
#include "qv/protocol/comune/piegatura.hpp"

#include <gtest/gtest.h>

namespace qv::protocol {
namespace {

TEST(FoldWords, TypedWordsComeToOneForm) {
  // Digits and hyphens split words, but apostrophes vanish without a gap.
  const std::pair<std::string_view, std::string_view> casi[] = {
      {"Perché L'Università Già", "perche luniversita gia"},
      {"  mare-sole7luna  ", "mare sole luna"},
      {"123 -- 45!", ""},
      {"e\xcc\x81", "e"},
      {"\xc3\x80NCORA \xc3\x86ther \xc3\xb8", "ancora ther"},
      {"d\xe2\x80\x99" "arte", "darte"},
  };
  for (const auto& [dentro, atteso] : casi) EXPECT_EQ(fold_words(dentro), atteso) << dentro;
}

TEST(FoldSpacesLower, PinsKeepDigitsAndPunctuationBetweenSingleBlanks) {
  const std::pair<std::string_view, std::string_view> casi[] = {
      {"  Uno\t DUE\xc2\xa0tre  ", "uno due tre"},
      {"12-34 !X", "12-34 !x"},
      {"\xe2\x80\x83", ""},
      {"STRASSE \xc4\xb0", "strasse i\xcc\x87"},
  };
  for (const auto& [dentro, atteso] : casi) EXPECT_EQ(fold_spaces_lower(dentro), atteso) << dentro;
}

}  // namespace
}  // namespace qv::protocol
