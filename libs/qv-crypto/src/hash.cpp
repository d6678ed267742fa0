#include "qv/crypto/hash.hpp"

#include <array>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <sodium.h>

#include "sodium_init.hpp"

namespace qv::crypto {
namespace {

template <typename State, auto Init, auto Update, auto Final, std::size_t N>
std::array<std::uint8_t, N> hash_parts(std::span<const ByteView> parts) {
  ensure_sodium();
  State state;
  Init(&state);
  for (auto part : parts) {
    // On the stack: a builder would allocate once per part.
    std::array<std::uint8_t, 8> length{};
    for (std::size_t i = 0; i < length.size(); ++i) {
      length[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(part.size()) >> (56 - 8 * i));
    }
    Update(&state, length.data(), length.size());
    Update(&state, part.data(), part.size());
  }
  std::array<std::uint8_t, N> out;
  Final(&state, out.data());
  return out;
}

// Wraps EVP_KDF "HKDF" in one of its modes.
bool hkdf_openssl(int mode, ByteView salt, ByteView key, ByteView info, std::span<std::uint8_t> out) {
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  if (kdf == nullptr) return false;
  EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
  EVP_KDF_free(kdf);
  if (ctx == nullptr) return false;
  char digest[] = "SHA256";
  OSSL_PARAM params[5];
  std::size_t n = 0;
  params[n++] = OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode);
  params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
  params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(key.data()),
                                                  key.size());
  if (mode == EVP_KDF_HKDF_MODE_EXTRACT_ONLY) {
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT,
                                                    const_cast<std::uint8_t*>(salt.data()), salt.size());
  } else {
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO,
                                                    const_cast<std::uint8_t*>(info.data()), info.size());
  }
  params[n] = OSSL_PARAM_construct_end();
  bool ok = EVP_KDF_derive(ctx, out.data(), out.size(), params) == 1;
  EVP_KDF_CTX_free(ctx);
  return ok;
}

// libsodium declares the HMAC key pointer non-null even for an empty key.
const std::uint8_t* key_pointer(ByteView key) {
  static constexpr std::uint8_t kNone = 0;
  return key.empty() ? &kNone : key.data();
}

}  // namespace

Digest32 sha256(ByteView data) {
  ensure_sodium();
  Digest32 out;
  crypto_hash_sha256(out.data(), data.data(), data.size());
  return out;
}

Digest64 sha512(ByteView data) {
  ensure_sodium();
  Digest64 out;
  crypto_hash_sha512(out.data(), data.data(), data.size());
  return out;
}

Sha256::Sha256() {
  ensure_sodium();
  crypto_hash_sha256_init(&state_);
}

void Sha256::update(ByteView data) { crypto_hash_sha256_update(&state_, data.data(), data.size()); }

Digest32 Sha256::finish() const {
  auto state = state_;
  Digest32 out;
  crypto_hash_sha256_final(&state, out.data());
  return out;
}

Digest32 sha256_of_parts(std::span<const ByteView> parts) {
  return hash_parts<crypto_hash_sha256_state, crypto_hash_sha256_init, crypto_hash_sha256_update,
                    crypto_hash_sha256_final, 32>(parts);
}
Digest32 sha256_of_parts(std::initializer_list<ByteView> parts) {
  return sha256_of_parts(std::span<const ByteView>(parts.begin(), parts.size()));
}

Digest64 sha512_of_parts(std::span<const ByteView> parts) {
  return hash_parts<crypto_hash_sha512_state, crypto_hash_sha512_init, crypto_hash_sha512_update,
                    crypto_hash_sha512_final, 64>(parts);
}
Digest64 sha512_of_parts(std::initializer_list<ByteView> parts) {
  return sha512_of_parts(std::span<const ByteView>(parts.begin(), parts.size()));
}

Digest32 hmac_sha256(ByteView key, ByteView data) {
  ensure_sodium();
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, key_pointer(key), key.size());
  crypto_auth_hmacsha256_update(&state, data.data(), data.size());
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
  if (out.size() > 255 * 32) return false;
  if (out.empty()) return true;
  return hkdf_openssl(EVP_KDF_HKDF_MODE_EXPAND_ONLY, {}, prk, info, out);
}

bool hkdf_sha256(ByteView salt, ByteView ikm, ByteView info, std::span<std::uint8_t> out) {
  auto prk = hkdf_sha256_extract(salt, ikm);
  bool ok = hkdf_sha256_expand(prk, info, out);
  secure_wipe(prk.data(), prk.size());
  return ok;
}

}  // namespace qv::crypto
