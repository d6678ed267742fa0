/*
 * Computes SHA-256, SHA-512, HMAC and HKDF, with OpenSSL doing the SHA-256 work and libsodium the
 * SHA-512 work and the fallback HMAC. The plain hashes treat a failing OpenSSL call as a broken
 * invariant, while the HMAC over OpenSSL reports false and lets its caller decide. HKDF is built
 * on that HMAC: extract can fall back to libsodium, expand returns false instead.
 */
#include "qv/crypto/hash.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <openssl/evp.h>
#include <sodium.h>

#include "qv/crypto/invariant.hpp"
#include "length_prefix.hpp"
#include "sodium_init.hpp"

namespace qv::crypto {
namespace {

// OpenSSL's SHA-256 uses the processor's SHA instructions where libsodium's is portable C;
// the digest is fetched once for the whole process. Null in a configuration that loads no
// provider with it.
const EVP_MD* offered_sha256() {
  static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return md;
}

const EVP_MD* sha256_digest() {
  const EVP_MD* md = offered_sha256();
  if (md == nullptr) broken_invariant("SHA-256 is not available from OpenSSL");
  return md;
}

EVP_MD_CTX* new_sha256_context() {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (ctx == nullptr || EVP_DigestInit_ex2(ctx, sha256_digest(), nullptr) != 1) {
    broken_invariant("SHA-256 context");
  }
  return ctx;
}

EVP_MD_CTX* copy_context(const EVP_MD_CTX* from) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (ctx == nullptr || EVP_MD_CTX_copy_ex(ctx, from) != 1) broken_invariant("SHA-256 context copy");
  return ctx;
}

// N must be the digest size that Final writes. Each part goes in behind a prefix made from its
// size, so "ab", "c" and "a", "bc" are hashed as different input.
template <typename State, auto Init, auto Update, auto Final, std::size_t N>
std::array<std::uint8_t, N> sodium_hash_parts(std::span<const ByteView> parts) {
  ensure_sodium();
  State state;
  Init(&state);
  for (auto part : parts) {
    auto length = length_prefix(part.size());
    Update(&state, length.data(), length.size());
    Update(&state, part.data(), part.size());
  }
  std::array<std::uint8_t, N> out;
  Final(&state, out.data());
  return out;
}

// HMAC (RFC 2104) over OpenSSL's SHA-256 on one context per thread: OpenSSL's own HMAC and
// HKDF fetch their algorithm and build their contexts on every call, which costs several times
// the hashing. False when OpenSSL offers no SHA-256.
bool hmac_over_openssl(ByteView key, std::span<const ByteView> parts, Digest32& out) {
  struct Context {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(ctx); }
  };
  // One context can serve every call on a thread because each hash begins with a new init and no
  // two overlap; the destructor frees it when the thread ends.
  thread_local const Context reused;
  EVP_MD_CTX* ctx = reused.ctx;
  const EVP_MD* md = offered_sha256();
  if (md == nullptr || ctx == nullptr) return false;
  auto feed = [ctx](ByteView data) { return EVP_DigestUpdate(ctx, data.data(), data.size()) == 1; };
  std::array<std::uint8_t, 64> block{};
  bool ok = true;
  // A key of up to 64 bytes is padded with the zeros already in block; a longer one is replaced by
  // its 32-byte digest, which leaves 32 zeros behind it.
  if (key.size() > block.size()) {
    ok = EVP_DigestInit_ex2(ctx, md, nullptr) == 1 && feed(key) && EVP_DigestFinal_ex(ctx, block.data(), nullptr) == 1;
  } else {
    std::copy(key.begin(), key.end(), block.begin());
  }
  for (auto& byte : block) byte ^= 0x36;
  ok = ok && EVP_DigestInit_ex2(ctx, md, nullptr) == 1 && feed(block);
  for (auto part : parts) ok = ok && feed(part);
  Digest32 inner;
  ok = ok && EVP_DigestFinal_ex(ctx, inner.data(), nullptr) == 1;
  // Takes the inner pad off and puts the outer one on in one step, so the padded key needs no
  // second copy: a key byte 0x01 stood as 0x37 and becomes 0x5d, which is 0x01 ^ 0x5c.
  for (auto& byte : block) byte ^= 0x36 ^ 0x5c;
  // out is first written here, after every part has been read, so a caller may pass the same
  // buffer as a part and as the output, as hkdf_sha256_expand_parts does with its previous block.
  ok = ok && EVP_DigestInit_ex2(ctx, md, nullptr) == 1 && feed(block) && feed(inner) &&
       EVP_DigestFinal_ex(ctx, out.data(), nullptr) == 1;
  secure_wipe(block.data(), block.size());
  secure_wipe(inner.data(), inner.size());
  return ok;
}

// libsodium declares the HMAC key pointer non-null even for an empty key.
const std::uint8_t* key_pointer(ByteView key) {
  static constexpr std::uint8_t kNone = 0;
  return key.empty() ? &kNone : key.data();
}

}  // namespace

Digest32 sha256(ByteView data) {
  Digest32 out;
  if (EVP_Digest(data.data(), data.size(), out.data(), nullptr, sha256_digest(), nullptr) != 1) {
    broken_invariant("SHA-256");
  }
  return out;
}

Digest64 sha512(ByteView data) {
  ensure_sodium();
  Digest64 out;
  crypto_hash_sha512(out.data(), data.data(), data.size());
  return out;
}

Sha256::Sha256() : context_(new_sha256_context()) {}

Sha256::Sha256(const Sha256& other) : context_(copy_context(other.context_)) {}

Sha256& Sha256::operator=(const Sha256& other) {
  if (this != &other && EVP_MD_CTX_copy_ex(context_, other.context_) != 1) broken_invariant("SHA-256 context copy");
  return *this;
}

// The source is left with a null context, which update and finish both take as an empty hasher and
// which the destructor can free as a no-op.
Sha256::Sha256(Sha256&& other) noexcept : context_(std::exchange(other.context_, nullptr)) {}

Sha256& Sha256::operator=(Sha256&& other) noexcept {
  if (this != &other) {
    EVP_MD_CTX_free(context_);
    context_ = std::exchange(other.context_, nullptr);
  }
  return *this;
}

Sha256::~Sha256() { EVP_MD_CTX_free(context_); }

void Sha256::update(ByteView data) {
  // A moved-from hasher starts again, as a fresh one would.
  if (context_ == nullptr) context_ = new_sha256_context();
  if (EVP_DigestUpdate(context_, data.data(), data.size()) != 1) broken_invariant("SHA-256 update");
}

// Finalising spends a context, so it is done on a copy: the hasher can take more data afterwards
// and finish again for the longer input. A moved-from hasher yields the digest of empty input.
Digest32 Sha256::finish() const {
  EVP_MD_CTX* ctx = context_ != nullptr ? copy_context(context_) : new_sha256_context();
  Digest32 out;
  bool ok = EVP_DigestFinal_ex(ctx, out.data(), nullptr) == 1;
  EVP_MD_CTX_free(ctx);
  if (!ok) broken_invariant("SHA-256 final");
  return out;
}

Digest32 sha256_of_parts(std::span<const ByteView> parts) {
  // One context per thread, started again for each hash: callers hash in long loops.
  struct Context {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(ctx); }
  };
  thread_local const Context reused;
  EVP_MD_CTX* ctx = reused.ctx;
  bool ok = ctx != nullptr && EVP_DigestInit_ex2(ctx, sha256_digest(), nullptr) == 1;
  for (auto part : parts) {
    const auto length = length_prefix(part.size());
    ok = ok && EVP_DigestUpdate(ctx, length.data(), length.size()) == 1 &&
         EVP_DigestUpdate(ctx, part.data(), part.size()) == 1;
  }
  Digest32 out;
  ok = ok && EVP_DigestFinal_ex(ctx, out.data(), nullptr) == 1;
  if (!ok) broken_invariant("SHA-256 of parts");
  return out;
}
Digest32 sha256_of_parts(std::initializer_list<ByteView> parts) {
  return sha256_of_parts(std::span<const ByteView>(parts.begin(), parts.size()));
}

Digest64 sha512_of_parts(std::span<const ByteView> parts) {
  return sodium_hash_parts<crypto_hash_sha512_state, crypto_hash_sha512_init, crypto_hash_sha512_update,
                           crypto_hash_sha512_final, 64>(parts);
}
Digest64 sha512_of_parts(std::initializer_list<ByteView> parts) {
  return sha512_of_parts(std::span<const ByteView>(parts.begin(), parts.size()));
}

Digest32 hmac_sha256(ByteView key, ByteView data) { return hmac_sha256_concat(key, {data}); }

// No lengths are mixed in, so "ab", "c" and "a", "bc" give the same MAC; a caller that needs the
// boundaries to count must encode them in the parts.
Digest32 hmac_sha256_concat(ByteView key, std::initializer_list<ByteView> parts) {
  Digest32 out;
  if (hmac_over_openssl(key, std::span<const ByteView>(parts.begin(), parts.size()), out)) return out;
  // Without OpenSSL's SHA-256 a MAC is still owed; libsodium's is slower, not different.
  return HmacSha256(key).mac(parts);
}

HmacSha256::HmacSha256(ByteView key) {
  ensure_sodium();
  crypto_auth_hmacsha256_init(&keyed_, key_pointer(key), key.size());
}

HmacSha256::~HmacSha256() { secure_wipe(&keyed_, sizeof keyed_); }

Digest32 HmacSha256::mac(std::initializer_list<ByteView> parts) const {
  // Working on a copy leaves keyed_ as the constructor made it, so one object can compute many
  // independent MACs.
  crypto_auth_hmacsha256_state state = keyed_;
  for (auto part : parts) crypto_auth_hmacsha256_update(&state, part.data(), part.size());
  Digest32 out;
  crypto_auth_hmacsha256_final(&state, out.data());
  secure_wipe(&state, sizeof state);
  return out;
}

Digest64 hmac_sha512(ByteView key, ByteView data) {
  ensure_sodium();
  crypto_auth_hmacsha512_state state;
  crypto_auth_hmacsha512_init(&state, key_pointer(key), key.size());
  crypto_auth_hmacsha512_update(&state, data.data(), data.size());
  Digest64 out;
  crypto_auth_hmacsha512_final(&state, out.data());
  secure_wipe(&state, sizeof state);
  return out;
}

Key32 hkdf_sha256_extract(ByteView salt, ByteView ikm) {
  // RFC 5869: a missing salt is HashLen zeros, which HMAC pads identically to an empty key.
  return hmac_sha256(salt, ikm);
}

bool hkdf_sha256_expand(ByteView prk, ByteView info, std::span<std::uint8_t> out) {
  return hkdf_sha256_expand_parts(prk, {info}, out);
}

// T(i) = HMAC(PRK, T(i - 1) || info || i), the first T empty.
bool hkdf_sha256_expand_parts(ByteView prk, std::initializer_list<ByteView> info, std::span<std::uint8_t> out) {
  // The block counter is one byte and starts at 1, so 255 blocks of 32 bytes, 8160 in all, is the
  // limit.
  if (out.size() > 255 * 32) return false;
  constexpr std::size_t kMostParts = 6;
  if (info.size() > kMostParts) broken_invariant("HKDF: more parts of info than it takes");
  // Slot 0 is for the previous block and starts as an empty view, the info follows, and the
  // counter comes last: two parts of info use four slots.
  std::array<ByteView, kMostParts + 2> parts;
  std::copy(info.begin(), info.end(), parts.begin() + 1);
  const auto used = std::span<const ByteView>(parts.data(), info.size() + 2);
  std::uint8_t counter = 0;
  // A view of the counter, not its value: each increment in the loop is seen by the next HMAC
  // without touching the array.
  parts[info.size() + 1] = ByteView(&counter, 1);
  Digest32 block;
  bool ok = true;
  // For 42 bytes the first round copies 32 and the second 10. An empty out skips the loop and
  // returns true.
  for (std::size_t done = 0; ok && done < out.size();) {
    ++counter;
    ok = hmac_over_openssl(prk, used, block);
    const std::size_t n = std::min(block.size(), out.size() - done);
    std::copy_n(block.begin(), n, out.begin() + static_cast<std::ptrdiff_t>(done));
    done += n;
    parts[0] = block;
  }
  secure_wipe(block.data(), block.size());
  return ok;
}

bool hkdf_sha256(ByteView salt, ByteView ikm, ByteView info, std::span<std::uint8_t> out) {
  auto prk = hkdf_sha256_extract(salt, ikm);
  bool ok = hkdf_sha256_expand(prk, info, out);
  secure_wipe(prk.data(), prk.size());
  return ok;
}

}  // namespace qv::crypto
