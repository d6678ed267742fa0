#pragma once
// HPKE (RFC 9180) base mode with DHKEM(X25519, HKDF-SHA256) and HKDF-SHA256.

#include <cstdint>
#include <expected>
#include <vector>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/error.hpp"
#include "qv/crypto/random.hpp"
#include "qv/crypto/secret.hpp"

namespace qv::crypto::hpke {

enum class AeadId : std::uint16_t { Aes128Gcm = 0x0001, ChaCha20Poly1305 = 0x0003 };

// X25519, 32 bytes each.
struct KeyPair {
  SecretBytes private_key;
  Bytes public_key;
};

// DeriveKeyPair of DHKEM(X25519); any length of input keying material. Every derivation
// below fails with InvalidKeyMaterial when HKDF is not available.
[[nodiscard]] std::expected<KeyPair, CryptoError> derive_key_pair(ByteView ikm);
[[nodiscard]] std::expected<KeyPair, CryptoError> generate_key_pair(RandomSource& rng = system_random());

// DeriveKeyPair of many inputs, each pair that of derive_key_pair, for one field inversion in
// all their public keys (X25519PublicBatch): derive every index, distinct indexes from several
// threads at once, then take the pairs in index order.
class KeyPairBatch {
 public:
  explicit KeyPairBatch(std::size_t count);
  [[nodiscard]] std::expected<void, CryptoError> derive(std::size_t index, ByteView ikm);
  std::vector<KeyPair> finish();

 private:
  std::vector<SecretKey32> private_keys_;
  X25519PublicBatch public_keys_;
};

// Move-only: a copy would seal again under the same sequence numbers, repeating nonces.
class Context {
 public:
  Context(Context&&) noexcept = default;
  Context& operator=(Context&&) noexcept = default;
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Each successful call uses the next sequence number.
  [[nodiscard]] std::expected<Bytes, CryptoError> seal(ByteView aad, ByteView plaintext);
  // A failed open leaves the sequence number where it was.
  [[nodiscard]] std::expected<Bytes, CryptoError> open(ByteView aad, ByteView ciphertext);
  // length must not exceed 255 * 32 bytes.
  [[nodiscard]] std::expected<Bytes, CryptoError> export_secret(ByteView exporter_context, std::size_t length) const;

  AeadId aead() const { return aead_; }

 private:
  friend std::expected<Context, CryptoError> key_schedule_base(AeadId aead, ByteView shared_secret, ByteView info);
  Context(AeadId aead, SecretBytes key, const Nonce12& base_nonce, const SecretKey32& exporter_secret);
  Nonce12 next_nonce() const;

  AeadId aead_;
  SecretBytes key_;
  Nonce12 base_nonce_;
  SecretKey32 exporter_secret_;
  std::uint64_t sequence_ = 0;
};

struct SenderSetup {
  Bytes enc;
  Context context;
};

[[nodiscard]] std::expected<SenderSetup, CryptoError> setup_base_sender(AeadId aead, ByteView public_key_r, ByteView info,
                                                          RandomSource& rng = system_random());
// Deterministic: the ephemeral key pair is derive_key_pair(ephemeral_ikm).
[[nodiscard]] std::expected<SenderSetup, CryptoError> setup_base_sender_with_ephemeral(AeadId aead, ByteView public_key_r,
                                                                         ByteView info, ByteView ephemeral_ikm);
// The same with the ephemeral pair made already (by derive_key_pair or a KeyPairBatch).
[[nodiscard]] std::expected<SenderSetup, CryptoError> setup_base_sender_with_key_pair(AeadId aead, ByteView public_key_r,
                                                                        ByteView info, const KeyPair& ephemeral);
[[nodiscard]] std::expected<Context, CryptoError> setup_base_receiver(AeadId aead, ByteView enc, ByteView private_key_r,
                                                        ByteView info);

struct Sealed {
  Bytes enc;
  Bytes ciphertext;
};

[[nodiscard]] std::expected<Sealed, CryptoError> seal_base(AeadId aead, ByteView public_key_r, ByteView info, ByteView aad,
                                             ByteView plaintext, RandomSource& rng = system_random());
[[nodiscard]] std::expected<Bytes, CryptoError> open_base(AeadId aead, ByteView enc, ByteView private_key_r, ByteView info,
                                            ByteView aad, ByteView ciphertext);

}  // namespace qv::crypto::hpke
