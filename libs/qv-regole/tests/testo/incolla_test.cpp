/*
 * Checks how pasted text is sorted into links, nine-digit codes and the rest, and the looser
 * search for such a code inside a sentence. Both sit beside a test of which characters count as
 * decimal digits.
 */
#include <gtest/gtest.h>

#include "qv/regole/testo/incolla.hpp"

namespace qv::regole {
namespace {

using enum PastedTextKind;

TEST(ClassifyPastedText, LinksCodesAndTheRest) {
  // The code must be the whole text here, with spaces, brackets, hyphens, dots or slashes between
  // digits; a tab or a no-break space between them gives Other.
  const std::vector<std::pair<std::string, PastedTextKind>> cases = {
      {"123 456 789", DictatedCode},
      {" (123)-456.78/9 \n", DictatedCode},
      {"123\t456789", Other},
      {"123\u00a0456789", Other},
      {"12345678", Other},
      {"1234567890", Other},
      {"\u0967\u0968\u0969\u096a\u096b\u096c\u096d\u096e\u096f", DictatedCode},
      {"\u0e51\u0e52\u0e53\u0e54\u0e55\u0e56\u0e57\u0e58\u0e59", DictatedCode},
      {"\uff11\uff12\uff13\uff14\uff15\uff16\uff17\uff18\uff19", DictatedCode},
      {"QV1:abc", Link},
      {"guarda qvg2:xyz qui", Link},
      {"ftp://example.org", Link},
      {"morvane:invito", Link},
      {"vai su L.MORVANE.APP", Link},
      {" \t\u3000", Other},
      {"", Other},
      {"il codice 123456789 va bene", Other},
      {"\u0085123456789", Other},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(classify_pasted_text(text), expected) << text;
}

TEST(IsDictatedCode, NineDigitsOfTheSpokenScriptsAndNoLink) {
  // Surrounding words are allowed here, but a link rules the code out even with nine digits in it.
  // Thai digits, accepted above, are refused.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"123 456 789", true},
      {"il codice 123456789 va bene", true},
      {"\u0e51\u0e52\u0e53\u0e54\u0e55\u0e56\u0e57\u0e58\u0e59", false},
      {"\uff11\uff12\uff13\uff14\uff15\uff16\uff17\uff18\uff19", true},
      {"\u0661\u0662\u0663\u0664\u0665\u0666\u0667\u0668\u0669", true},
      {"https://x/123456789", false},
      {"12345678", false},
      {"", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(is_dictated_code(text), expected) << text;
}

TEST(IsBmpDecimalDigit, ThirtySevenRunsOfTen) {
  EXPECT_TRUE(is_bmp_decimal_digit(U'9'));
  EXPECT_TRUE(is_bmp_decimal_digit(U'\uabf9'));
  EXPECT_FALSE(is_bmp_decimal_digit(U'\uabfa'));
  // U+104A0 is a decimal digit but lies above U+FFFF, outside the range this function covers.
  EXPECT_FALSE(is_bmp_decimal_digit(U'\U000104A0'));
  EXPECT_FALSE(is_bmp_decimal_digit(U'\u00b2'));
}

}  // namespace
}  // namespace qv::regole
