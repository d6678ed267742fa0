/*
 * Derives identity keys from two 32-byte secrets and checks the public halves against published
 * vectors, then checks which length error comes back for input of the wrong size. The signing seed
 * and the Diffie-Hellman secret go in together and are checked in that order.
 */
#include <gtest/gtest.h>

#include "qv/crypto/hex.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"

namespace qv::protocol {
namespace {

// RFC 8032 section 7.1, test 1, and RFC 7748 section 6.1 (Alice).
constexpr std::string_view kSeed = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
constexpr std::string_view kVerifying = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
// Clamping would turn the first byte from 77 to 70 and the last from 2a to 6a, so a clamped copy
// could not pass the comparison at the end of the test.
constexpr std::string_view kDhSecret = "7707424a079a42c75475c4f8a03391df5bd0a774af47a81c34a6d18b90bf13eb";
constexpr std::string_view kDhPublic = "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a";

TEST(IdentityKeys, FromSeedsToPublicKeys) {
  auto keys = identity_keys_from_seeds(*from_hex(kSeed), *from_hex(kDhSecret));
  ASSERT_TRUE(keys);
  auto pub = identity_public_keys(*keys);
  EXPECT_EQ(to_hex(pub.verifying), kVerifying);
  EXPECT_EQ(to_hex(pub.dh), kDhPublic);
  // The secret is kept as given, unclamped.
  EXPECT_EQ(to_hex(keys->dh_secret.expose()), kDhSecret);
}

TEST(IdentityKeys, RefusesWrongLengthsSeedFirst) {
  Bytes seed = *from_hex(kSeed);
  Bytes dh = *from_hex(kDhSecret);
  struct Case {
    const char* name;
    Bytes seed;
    Bytes dh;
    std::size_t actual;
  };
  // In the last row both are wrong, and 30, the seed's length, is the one reported.
  const Case cases[] = {
      {"short secret", seed, Bytes(dh.begin(), dh.end() - 1), 31},
      {"long seed", [&] { Bytes s = seed; s.push_back(0); return s; }(), dh, 33},
      {"both wrong", Bytes(30), Bytes(31), 30},
  };
  for (const auto& c : cases) {
    auto keys = identity_keys_from_seeds(c.seed, c.dh);
    ASSERT_FALSE(keys) << c.name;
    EXPECT_EQ(keys.error(), ProtocolError(CryptoError::invalid_length(32, c.actual))) << c.name;
  }
}

}  // namespace
}  // namespace qv::protocol
