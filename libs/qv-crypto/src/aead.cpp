#include "qv/crypto/aead.hpp"

#include <sodium.h>

#include "qv/crypto/invariant.hpp"
#include "sodium_init.hpp"

namespace qv::crypto {

Bytes aead_seal(const Key32& key, const Nonce12& nonce, ByteView aad, ByteView plaintext) {
  ensure_sodium();
  Bytes out(plaintext.size() + kAeadTagSize);
  unsigned long long written = 0;
  if (crypto_aead_chacha20poly1305_ietf_encrypt(out.data(), &written, plaintext.data(), plaintext.size(),
                                                aad.data(), aad.size(), nullptr, nonce.data(),
                                                key.data()) != 0 ||
      written != out.size()) {
    broken_invariant("ChaCha20-Poly1305 non fallisce in cifratura");
  }
  return out;
}

std::expected<Bytes, CryptoError> aead_open(const Key32& key, const Nonce12& nonce, ByteView aad,
                                            ByteView sealed) {
  ensure_sodium();
  if (sealed.size() < kAeadTagSize) return std::unexpected(CryptoError::decryption_failed());
  Bytes out(sealed.size() - kAeadTagSize);
  unsigned long long written = 0;
  if (crypto_aead_chacha20poly1305_ietf_decrypt(out.data(), &written, nullptr, sealed.data(), sealed.size(),
                                                aad.data(), aad.size(), nonce.data(), key.data()) != 0) {
    return std::unexpected(CryptoError::decryption_failed());
  }
  return out;
}

}  // namespace qv::crypto
