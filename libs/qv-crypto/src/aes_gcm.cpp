/*
 * Encrypts and authenticates byte strings with AES-128-GCM through OpenSSL's EVP interface, and
 * reverses it. Both directions take a fresh context, pass key, nonce and associated data through
 * begin, then run the message through update. Sealing finishes by reading the tag out, while
 * opening sets the expected tag before the final call. Sealed data is the ciphertext followed by
 * the tag, a layout both functions rely on.
 */
#include "qv/crypto/aes_gcm.hpp"

#include <climits>
#include <memory>

#include <openssl/evp.h>

#include "qv/crypto/invariant.hpp"

namespace qv::crypto {
namespace {

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherCtx new_ctx() {
  CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!ctx) broken_invariant("EVP_CIPHER_CTX_new senza memoria");
  return ctx;
}

// EVP takes int lengths; feeds a long input a gibibyte at a time.
bool update(EVP_CIPHER_CTX* ctx, std::uint8_t* out, ByteView in) {
  // 2^30 fits in an int, so the cast in the call loses nothing. An input of 2.5 GiB goes in as 1,
  // 1 and 0.5 GiB; GCM writes as many bytes as it reads, so one offset serves both buffers.
  constexpr std::size_t kStep = std::size_t{1} << 30;
  std::size_t done = 0;
  while (done < in.size()) {
    std::size_t n = std::min(kStep, in.size() - done);
    int written = 0;
    if (EVP_CipherUpdate(ctx, out == nullptr ? nullptr : out + done, &written, in.data() + done,
                         static_cast<int>(n)) != 1) {
      return false;
    }
    done += n;
  }
  return true;
}

// Fetched once for the whole process: EVP_aes_128_gcm() is fetched again at every start of a
// context. Null in a configuration that offers no AES-GCM, where every start then fails.
const EVP_CIPHER* aes128_gcm() {
  static EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "AES-128-GCM", nullptr);
  return cipher;
}

bool begin(EVP_CIPHER_CTX* ctx, int encrypt, std::span<const std::uint8_t, 16> key, const Nonce12& nonce,
           ByteView aad) {
  // Associated data must be fed before any message byte, and the null output tells EVP to
  // authenticate it without producing ciphertext.
  return aes128_gcm() != nullptr &&
         EVP_CipherInit_ex(ctx, aes128_gcm(), nullptr, key.data(), nonce.data(), encrypt) == 1 &&
         update(ctx, nullptr, aad);
}

}  // namespace

// The caller must not use a nonce twice with one key: under GCM a repeat exposes the XOR of the
// plaintexts and undermines the tags.
Bytes aes128_gcm_seal(std::span<const std::uint8_t, 16> key, const Nonce12& nonce, ByteView aad,
                      ByteView plaintext) {
  auto ctx = new_ctx();
  Bytes out(plaintext.size() + kAesGcmTagSize);
  int last = 0;
  if (!begin(ctx.get(), 1, key, nonce, aad) || !update(ctx.get(), out.data(), plaintext) ||
      EVP_CipherFinal_ex(ctx.get(), out.data() + plaintext.size(), &last) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kAesGcmTagSize, out.data() + plaintext.size()) != 1) {
    broken_invariant("AES-128-GCM non fallisce in cifratura");
  }
  return out;
}

std::expected<Bytes, CryptoError> aes128_gcm_open(std::span<const std::uint8_t, 16> key, const Nonce12& nonce,
                                                  ByteView aad, ByteView sealed) {
  if (sealed.size() < kAesGcmTagSize) return std::unexpected(CryptoError::decryption_failed());
  auto body = sealed.first(sealed.size() - kAesGcmTagSize);
  Bytes tag(sealed.end() - kAesGcmTagSize, sealed.end());
  auto ctx = new_ctx();
  Bytes out(body.size());
  int last = 0;
  // The bytes in out are unauthenticated until the final call has compared the tag, so no path
  // returns them before that.
  if (!begin(ctx.get(), 0, key, nonce, aad) || !update(ctx.get(), out.data(), body) ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kAesGcmTagSize, tag.data()) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), out.data() + body.size(), &last) != 1) {
    return std::unexpected(CryptoError::decryption_failed());
  }
  return out;
}

}  // namespace qv::crypto
