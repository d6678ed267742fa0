/*
 * Hashes a fixed label, the input and the elements in their given order, and keeps the first 32
 * bytes of the digest as a secret key.
 */
#include "qv/crypto/oprf.hpp"

#include <string_view>
#include <vector>

#include "qv/crypto/cursor.hpp"
#include "qv/crypto/hash.hpp"

namespace qv::crypto {
namespace {

// Part of the hashed data: changing it changes the derived keys.
constexpr std::string_view kLabel = "morvane/v1/oprf/finalize";

}  // namespace

SecretKey32 oprf_finalize(ByteView input, std::span<const Key32> elements) {
  std::vector<Bytes> element_parts;
  element_parts.reserve(elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i) {
    // The four-byte index in front binds each element to its position.
    element_parts.push_back(ByteWriter{}.u32_be(static_cast<std::uint32_t>(i)).bytes(elements[i]).finish());
  }
  // These are views into element_parts, whose buffers must stay intact until the hash is done; the
  // wipe therefore comes afterwards.
  std::vector<ByteView> parts{as_bytes(kLabel), input};
  parts.insert(parts.end(), element_parts.begin(), element_parts.end());
  auto digest = sha512_of_parts(parts);
  SecretKey32 out(std::span<const std::uint8_t, 32>(digest.data(), 32));
  // The elements are the custodians' answers for a PIN: wipe the copies.
  for (auto& part : element_parts) secure_wipe(part.data(), part.size());
  secure_wipe(digest.data(), digest.size());
  return out;
}

}  // namespace qv::crypto
