// The fault-report recipient is configured text.

#include <cstdlib>
#include <string_view>

#include "qv/crypto/age.hpp"
#include "qv/crypto/bech32.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/hash.hpp"
#include "seeds.hpp"

std::vector<qv::Bytes> qv::fuzz::seeds() {
  const qv::SecretKey32 secret(qv::crypto::sha256(qv::as_bytes("fault reports")));
  return {to_bytes(qv::bech32_encode("age", qv::crypto::x25519_public(secret)))};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto decoded = qv::bech32_decode(text)) {
    auto again = qv::bech32_decode(qv::bech32_encode(decoded->hrp, decoded->data));
    if (!again || again->hrp != decoded->hrp || again->data != decoded->data) std::abort();
  }

  auto key = qv::crypto::parse_age_recipient(text);
  if (key) {
    auto again = qv::crypto::parse_age_recipient(qv::bech32_encode("age", *key));
    if (!again || *again != *key) std::abort();
  }
  return 0;
}
