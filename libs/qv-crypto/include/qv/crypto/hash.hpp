#pragma once
// Hashes, MACs and HKDF. The multi-part hashes feed each part as its 8-byte big-endian
// length and its bytes, nothing else.

#include <initializer_list>
#include <span>

#include <sodium/crypto_auth_hmacsha256.h>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/secret.hpp"

// OpenSSL's digest context, kept out of this header.
struct evp_md_ctx_st;

namespace qv::crypto {

Digest32 sha256(ByteView data);
Digest64 sha512(ByteView data);

// SHA-256 fed piece by piece; copies carry the state so far.
class Sha256 {
 public:
  Sha256();
  Sha256(const Sha256& other);
  Sha256& operator=(const Sha256& other);
  Sha256(Sha256&& other) noexcept;
  Sha256& operator=(Sha256&& other) noexcept;
  ~Sha256();

  void update(ByteView data);
  Digest32 finish() const;

 private:
  ::evp_md_ctx_st* context_;
};

Digest32 sha256_of_parts(std::span<const ByteView> parts);
Digest32 sha256_of_parts(std::initializer_list<ByteView> parts);
// `rounds` times h = sha256_of_parts({h, key}), from `start`: what a loop of those calls gives,
// with each round only its blocks' compressions, as only h changes between rounds.
Digest32 sha256_chain(const Digest32& start, ByteView key, int rounds);
Digest64 sha512_of_parts(std::span<const ByteView> parts);
Digest64 sha512_of_parts(std::initializer_list<ByteView> parts);

Digest32 hmac_sha256(ByteView key, ByteView data);
// The MAC of the parts one after the other, with nothing between them.
Digest32 hmac_sha256_concat(ByteView key, std::initializer_list<ByteView> parts);
Digest64 hmac_sha512(ByteView key, ByteView data);

// HMAC-SHA256 keyed once for many short messages under the same key (blob keys, blind
// indexes): each MAC starts from a copy of the keyed state, which is wiped with the object.
class HmacSha256 {
 public:
  explicit HmacSha256(ByteView key);
  HmacSha256(const HmacSha256&) = delete;
  HmacSha256& operator=(const HmacSha256&) = delete;
  ~HmacSha256();

  Digest32 mac(std::initializer_list<ByteView> parts) const;

 private:
  crypto_auth_hmacsha256_state keyed_;
};

// RFC 5869 with SHA-256. An empty salt means HashLen zero bytes.
Key32 hkdf_sha256_extract(ByteView salt, ByteView ikm);
// Fails past 255 * 32 bytes of output and when OpenSSL offers no SHA-256 (a configuration that
// loads no provider with it); `out` is then no key and must not be used.
[[nodiscard]] bool hkdf_sha256_expand(ByteView prk, ByteView info, std::span<std::uint8_t> out);
// The same with the info given in up to six parts read one after the other, never joined.
[[nodiscard]] bool hkdf_sha256_expand_parts(ByteView prk, std::initializer_list<ByteView> info,
                                            std::span<std::uint8_t> out);
[[nodiscard]] bool hkdf_sha256(ByteView salt, ByteView ikm, ByteView info, std::span<std::uint8_t> out);

}  // namespace qv::crypto
