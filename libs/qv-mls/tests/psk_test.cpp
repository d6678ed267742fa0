/*
 * Compares the PSK secret combined from a list of external PSKs with the value in each vector of
 * suite 1.
 */
#include <gtest/gtest.h>

#include "qv/crypto/hex.hpp"
#include "qv/mls/psk.hpp"
#include "qv/test/vectors.hpp"
#include "vector_values.hpp"

namespace qv::mls {
namespace {

using test_values::hex_of;

TEST(Psk, SecretMatchesVectors) {
  for (const auto& c : test::read_json("vectors/mls/psk_secret.json")) {
    if (c["cipher_suite"].get<int>() != 1) continue;
    std::vector<ResolvedPsk> psks;
    for (const auto& p : c["psks"]) {
      const auto secret = hex_of(p["psk"]);
      // The order of the list must stay that of the vector, since MLS mixes each PSK in together
      // with its index and the total count.
      psks.push_back({PreSharedKeyId{ExternalPsk{hex_of(p["psk_id"])}, hex_of(p["psk_nonce"])},
                      SecretBytes(secret.begin(), secret.end())});
    }
    EXPECT_EQ(to_hex(psk_secret(psks).value().view()), c["psk_secret"].get<std::string>());
  }
}

}  // namespace
}  // namespace qv::mls
