// The block function is reached through OpenSSL's low-level interface, deprecated in favour of
// the EVP one, which sets up a context and pads the message at every call: at two blocks a
// round that set-up costs more than the hashing.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <openssl/sha.h>

#include <algorithm>
#include <vector>

#include "length_prefix.hpp"
#include "qv/crypto/hash.hpp"

namespace qv::crypto {

Digest32 sha256_chain(const Digest32& start, ByteView key, int rounds) {
  constexpr std::size_t kBlock = SHA256_CBLOCK;
  constexpr std::size_t kAt = 8;  // h comes after its own length
  const auto length_h = length_prefix(start.size());
  const auto length_key = length_prefix(key.size());
  const std::size_t message = length_h.size() + start.size() + length_key.size() + key.size();
  // The message, its 0x80 and its length in bits, padded to whole blocks once for all rounds.
  std::vector<std::uint8_t> blocks((message + 1 + 8 + kBlock - 1) / kBlock * kBlock, 0);
  auto out = std::ranges::copy(length_h, blocks.begin()).out;
  out = std::ranges::copy(start, out).out;
  out = std::ranges::copy(length_key, out).out;
  std::ranges::copy(key, out);
  blocks[message] = 0x80;
  const std::uint64_t bits = static_cast<std::uint64_t>(message) * 8;
  for (std::size_t i = 0; i < 8; ++i) blocks[blocks.size() - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));

  SHA256_CTX initial;
  SHA256_Init(&initial);
  Digest32 h = start;
  for (int round = 0; round < rounds; ++round) {
    std::ranges::copy(h, blocks.begin() + kAt);
    SHA256_CTX state = initial;
    for (std::size_t at = 0; at < blocks.size(); at += kBlock) SHA256_Transform(&state, blocks.data() + at);
    for (std::size_t word = 0; word < 8; ++word) {
      for (std::size_t i = 0; i < 4; ++i) h[4 * word + i] = static_cast<std::uint8_t>(state.h[word] >> (24 - 8 * i));
    }
  }
  return h;
}

}  // namespace qv::crypto
