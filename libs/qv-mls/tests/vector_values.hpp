#pragma once
// Values of the MLS vector files in the library's types.

#include <algorithm>

#include <gtest/gtest.h>

#include "qv/crypto/secret.hpp"
#include "qv/test/vectors.hpp"

namespace qv::mls::test_values {

inline Bytes hex_of(const nlohmann::json& v) { return test::hex(v.get<std::string>()); }

// 32-byte secrets and Ed25519 seeds.
inline Secret<32> secret_of(const nlohmann::json& v) {
  const auto bytes = hex_of(v);
  EXPECT_EQ(bytes.size(), 32u);
  Secret<32> out;
  std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), 32), out.data());
  return out;
}

}  // namespace qv::mls::test_values
