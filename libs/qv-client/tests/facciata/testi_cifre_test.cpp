#include "qv/client/facciata/testi_cifre.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "peer_di_prova.hpp"
#include "contatti/dettati.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/regole/testo/caratteri.hpp"
#include "qv/regole/testo/incolla.hpp"

namespace qv::client {
namespace {

std::string script_digits(char32_t zero) {
  std::string out;
  for (char32_t d = 0; d < 10; ++d) regole::append_utf8(out, zero + d);
  return out;
}

TEST(TestiCifre, DigitsOfEveryScriptBecomeAscii) {
  for (char32_t zero : {U'0', U'\u0660', U'\u06F0', U'\u0966', U'\uFF10'}) {
    EXPECT_EQ(regole::ascii_digits(script_digits(zero)), "0123456789") << static_cast<std::uint32_t>(zero);
  }
  EXPECT_EQ(regole::ascii_digits("\u0664\uFF12a"), "42");
  EXPECT_EQ(regole::ascii_digits("\u096A\u06F5 \u0667-8"), "4578");
  EXPECT_EQ(regole::ascii_digits(""), "");
  // Digits of other scripts are not dictated ones.
  EXPECT_EQ(regole::ascii_digits("\u09E7\u0E51"), "");
}

TEST(TestiCifre, CheckDigitRefusesWhatIsNotNineDigits) {
  for (std::string_view text : {"", "12345678", "1234567890", "12345678a", "12345678 ", "１２３４５６７８９",
                                "\u0966\u0966\u0966\u0966\u0966\u0966\u0966\u0966\u0966"}) {
    EXPECT_FALSE(damm_nine_digits_ok(text)) << text;
  }
  // Once converted, Devanagari zeros are nine zeros, which check.
  EXPECT_TRUE(damm_nine_digits_ok(regole::ascii_digits("\u0966\u0966\u0966\u0966\u0966\u0966\u0966\u0966\u0966")));
}

// Nine digits that end with the check digit of the first eight.
std::string valid_code(std::string eight) {
  for (char c = '0'; c <= '9'; ++c) {
    if (damm_nine_digits_ok(eight + c)) return eight + c;
  }
  ADD_FAILURE() << "no check digit for " << eight;
  return {};
}

// The check walks through ten interim states, each digit moving it through a permutation. So
// for each position it is enough to arrive in every state (the ten prefixes "0…0d" do), try
// every pair of digits there and go on with one suffix: that meets every single error and every
// adjacent swap of every nine-digit code.
std::vector<std::string> prefixes_reaching_every_state(std::size_t length) {
  if (length == 0) return {""};
  std::vector<std::string> out;
  for (char d = '0'; d <= '9'; ++d) out.push_back(std::string(length - 1, '0') + d);
  return out;
}

// `digits` at `position`, the eight digits completed with fives, then their check digit.
std::string code_with(const std::string& prefix, std::string digits) {
  std::string eight = (prefix + digits).substr(0, 8);
  eight += std::string(8 - eight.size(), '5');
  return valid_code(eight);
}

TEST(TestiCifre, CheckDigitCatchesEverySingleErrorAndEveryAdjacentSwap) {
  for (std::size_t position = 0; position < 9; ++position) {
    for (const std::string& prefix : prefixes_reaching_every_state(std::min<std::size_t>(position, 8))) {
      for (char a = '0'; a <= '9'; ++a) {
        // At the last position the digit is the check digit itself.
        const std::string code = code_with(prefix, {a});
        for (char b = '0'; b <= '9'; ++b) {
          if (b == code[position]) continue;
          std::string wrong = code;
          wrong[position] = b;
          EXPECT_FALSE(damm_nine_digits_ok(wrong)) << code << " -> " << wrong;
        }
        if (position == 8) continue;
        for (char b = '0'; b <= '9'; ++b) {
          // At the second last position the following digit is the check digit.
          const std::string pair = code_with(prefix, {a, b});
          if (pair[position] == pair[position + 1]) continue;
          std::string swapped = pair;
          std::swap(swapped[position], swapped[position + 1]);
          EXPECT_FALSE(damm_nine_digits_ok(swapped)) << pair << " -> " << swapped;
        }
      }
    }
  }
}

TEST(TestiCifre, NewDigitsAlwaysCheck) {
  for (int i = 0; i < 500; ++i) EXPECT_TRUE(damm_nine_digits_ok(new_dictated_digits()));
}

TEST(TestiCifre, DigitGroups) {
  EXPECT_EQ(digit_group("123456789", 0), "123");
  EXPECT_EQ(digit_group("123456789", 2), "789");
  EXPECT_EQ(digit_group("123456789", 3), std::nullopt);
  for (unsigned n = 0; n < 4; ++n) EXPECT_EQ(digit_group("1234567890", n), std::nullopt) << n;
  // Characters, not bytes.
  EXPECT_EQ(digit_group("١٢٣٤٥٦٧٨٩", 1), "٤٥٦");

  struct Caso {
    std::string_view text, by_three, spelled;
  };
  for (const Caso& c : std::initializer_list<Caso>{
           {"", "", ""},
           {"1", "1", "1"},
           {"1234", "123 4", "1 2 3, 4"},
           {"123456789", "123 456 789", "1 2 3, 4 5 6, 7 8 9"},
           {"١٢٣٤", "١٢٣ ٤", "١ ٢ ٣, ٤"},
       }) {
    EXPECT_EQ(group_by_three(c.text), c.by_three) << c.text;
    EXPECT_EQ(spell_digits(c.text), c.spelled) << c.text;
  }
}

TEST(TestiCifre, DigitsToDictate) {
  const CifreDaDettare cifre = build_cifre_da_dettare("384729105", 77);
  EXPECT_EQ(cifre, (CifreDaDettare{"384 729 105",
                                   "3 8 4, 7 2 9, 1 0 5",
                                   {{"384", "3 8 4"}, {"729", "7 2 9"}, {"105", "1 0 5"}},
                                   77}));
  EXPECT_TRUE(build_cifre_da_dettare("12345678", 1).gruppi.empty());
}

TEST(TestiCifre, GroupLinkNames) {
  struct Caso {
    std::string name, shown;
  };
  const std::string forty(40, 'x');
  // GCC 12 -O2 falsely reports this string join out of bounds (the PCH drops libstdc++'s pragma).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
  const std::string forty_one = std::string(39, 'x') + " yz";
  const std::string forty_a_cut = std::string(40, 'a') + "…";
#pragma GCC diagnostic pop
  for (const Caso& c : std::initializer_list<Caso>{
           {"Gita in montagna", "Gita in montagna"},
           {"  Gita\t\n in   montagna ", "Gita in montagna"},
           {"CODICE del gruppo", ""},
           {"il codec nuovo", ""},
           {"Código", ""},
           {"Код группы", ""},
           {"コードの会", ""},
           {"كلمة رمز", ""},
           {"casa al mare", "casa al mare"},
           {"casa casa Casa", "casa casa Casa"},
           {"casa e cane", ""},
           {"CASA-CANE", ""},
           {"casale e canestro", "casale e canestro"},
           {"Ali\u200Bce\u202Ebob\u2066x\uFEFFy\u0085z\u061Cw", "Ali ce bob x y z w"},
           {"a\x01" "b\x7f" "c", "a b c"},
           {forty, forty},
           {forty_one, std::string(39, 'x') + "…"},
           {std::string(41, 'a'), forty_a_cut},
           {"", ""},
           {"\u200B \u2060", ""},
       }) {
    EXPECT_EQ(safe_group_link_text(c.name), c.shown) << c.name;
  }
  // Characters count, not bytes.
  std::string accents;
  for (int i = 0; i < 41; ++i) accents += "è";
  std::string cut;
  for (int i = 0; i < 40; ++i) cut += "è";
  cut += "…";
  EXPECT_EQ(safe_group_link_text(accents), cut);
}

TEST(TestiCifre, CodeWordList) {
  EXPECT_TRUE(std::ranges::is_sorted(kParoleDelCodice));
  EXPECT_EQ(kParoleDelCodice[0], "abete");
  EXPECT_EQ(kParoleDelCodice[64], "fame");
  EXPECT_EQ(kParoleDelCodice[128], "martello");
  EXPECT_EQ(kParoleDelCodice[192], "riccio");
  EXPECT_EQ(kParoleDelCodice[255], "zucca");
}

TEST(TestiCifre, GroupCodeWordsAgreeWithAnIndependentScript) {
  std::vector<std::array<std::uint8_t, 64>> values(6);
  values[1].fill(0xff);
  for (std::size_t i = 0; i < 64; ++i) {
    values[2][i] = static_cast<std::uint8_t>(i);
    values[3][i] = static_cast<std::uint8_t>(255 - 3 * i);
    values[4][i] = static_cast<std::uint8_t>(i < 32 ? 0 : 7);
    values[5][i] = static_cast<std::uint8_t>((i * 37 + 11) % 251);
  }
  std::string input;
  for (const auto& v : values) input += to_hex(ByteView(v)) + "\n";
  std::istringstream answers(
      test::peer_answer("/usr/bin/python3 '" + std::string(QV_FACCIATA_TESTS) + "/codice_del_gruppo.py'", input));
  std::set<std::string> distinct;
  for (const auto& v : values) {
    std::string expected;
    ASSERT_TRUE(std::getline(answers, expected));
    const std::string words = group_code_words(std::span<const std::uint8_t, 64>(v));
    EXPECT_EQ(words, expected) << to_hex(ByteView(v));
    distinct.insert(words);
  }
  EXPECT_EQ(distinct.size(), values.size());
}

}  // namespace
}  // namespace qv::client
