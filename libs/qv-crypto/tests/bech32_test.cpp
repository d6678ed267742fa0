/*
 * Checks bech32_decode against strings known to be good or bad, and checks that bytes passed
 * through bech32_encode and back come out unchanged under a lower-cased prefix.
 */
#include <gtest/gtest.h>

#include "qv/crypto/bech32.hpp"

namespace qv {
namespace {

// Valid and invalid checksums from BIP 173.
TEST(Bech32, ReferenceChecksums) {
  for (auto valid : {"A12UEL5L", "a12uel5l",
                     "an83characterlonghumanreadablepartthatcontainsthenumber1andtheexcludedcharactersbio1tt5tgs",
                     "abcdef1qpzry9x8gf2tvdw0s3jn54khce6mua7lmqqqxw",
                     "11qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqc8247j",
                     "split1checkupstagehandshakeupstreamerranterredcaperred2y9e3w"}) {
    EXPECT_TRUE(bech32_decode(valid)) << valid;
  }
  // The escapes stand in literals of their own because a hex escape swallows every hex digit after
  // it: "\x7f1a" would be read as one oversized escape.
  for (auto invalid : {"\x20" "1nwldj5", "\x7f" "1axkwrx", "pzry9x0s0muk", "1pzry9x0s0muk", "x1b4n0q5v",
                       "li1dgmt3", "A1G7SGD8", "10a06t8", "1qzzfhee", "a12UEL5L"}) {
    EXPECT_FALSE(bech32_decode(invalid)) << invalid;
  }
}

TEST(Bech32, RoundTripsAndRefusesDirtyPadding) {
  // Sizes that regroup 8-bit bytes into 5-bit symbols with different padding: 1 byte fills two
  // symbols with 2 bits spare, 32 bytes fill 52 with 4 spare, and 0 bytes leave the data part
  // empty.
  for (std::size_t n : {0u, 1u, 31u, 32u, 33u}) {
    Bytes data(n);
    for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<std::uint8_t>(i * 37 + 1);
    auto text = bech32_encode("Age", data);
    EXPECT_TRUE(text.starts_with("age1"));
    auto back = bech32_decode(text);
    ASSERT_TRUE(back) << n;
    EXPECT_EQ(back->hrp, "age");
    EXPECT_EQ(back->data, data);
  }
  // BIP 173's "bc1zw508d6qejxtdg4y5r3zarvaryvg6kdaj": valid checksum, non-zero padding bits.
  EXPECT_FALSE(bech32_decode("bc1zw508d6qejxtdg4y5r3zarvaryvg6kdaj"));
}

}  // namespace
}  // namespace qv
