#pragma once
// Hashes, MACs and HKDF. The multi-part hashes feed each part as its 8-byte big-endian
// length and its bytes, nothing else.

#include <initializer_list>
#include <span>

#include <sodium/crypto_hash_sha256.h>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/secret.hpp"

namespace qv::crypto {

Digest32 sha256(ByteView data);
Digest64 sha512(ByteView data);

// SHA-256 fed piece by piece; copies carry the state so far.
class Sha256 {
 public:
  Sha256();
  void update(ByteView data);
  Digest32 finish() const;

 private:
  crypto_hash_sha256_state state_;
};

Digest32 sha256_of_parts(std::span<const ByteView> parts);
Digest32 sha256_of_parts(std::initializer_list<ByteView> parts);
Digest64 sha512_of_parts(std::span<const ByteView> parts);
Digest64 sha512_of_parts(std::initializer_list<ByteView> parts);

Digest32 hmac_sha256(ByteView key, ByteView data);
Digest64 hmac_sha512(ByteView key, ByteView data);

// RFC 5869 with SHA-256. An empty salt means HashLen zero bytes.
Key32 hkdf_sha256_extract(ByteView salt, ByteView ikm);
// Fails past 255 * 32 bytes of output and when OpenSSL offers no HKDF (a configuration that
// loads no provider with it); `out` is then no key and must not be used.
[[nodiscard]] bool hkdf_sha256_expand(ByteView prk, ByteView info, std::span<std::uint8_t> out);
[[nodiscard]] bool hkdf_sha256(ByteView salt, ByteView ikm, ByteView info, std::span<std::uint8_t> out);

}  // namespace qv::crypto
