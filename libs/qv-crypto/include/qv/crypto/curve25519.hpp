#pragma once
// Ed25519 (RFC 8032) and X25519 (RFC 7748) primitives.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/error.hpp"
#include "qv/crypto/secret.hpp"

namespace qv::crypto {

// Ed25519 from a 32-byte seed.
Key32 ed25519_public_from_seed(const SecretKey32& seed);
Sig64 ed25519_sign(const SecretKey32& seed, ByteView message);

// An Ed25519 seed that keeps its expanded secret key, made once when the seed is set, so
// that signing skips the expansion. Set it only whole: the seed cannot be changed in place.
class SigningSeed : public SecretKey32 {
 public:
  SigningSeed() noexcept = default;
  // Not explicit, so that a plain seed can be assigned as before.
  SigningSeed(const SecretKey32& seed);
  explicit SigningSeed(const std::array<std::uint8_t, 32>& seed) : SigningSeed(SecretKey32(seed)) {}
  explicit SigningSeed(std::span<const std::uint8_t, 32> seed) : SigningSeed(SecretKey32(seed)) {}
  SigningSeed(const SigningSeed&) = default;
  SigningSeed& operator=(const SigningSeed&) = default;
  SigningSeed(SigningSeed&& other) noexcept;
  SigningSeed& operator=(SigningSeed&& other) noexcept;
  ~SigningSeed() = default;

  const std::uint8_t* data() const noexcept { return SecretKey32::data(); }
  std::span<std::uint8_t, 32> mut() = delete;
  void wipe() noexcept;

  // Null until a seed is set.
  const Secret<64>* expanded() const noexcept { return has_expanded_ ? &expanded_ : nullptr; }

 private:
  Secret<64> expanded_;
  bool has_expanded_ = false;
};

// The kept expansion's public key and signature, the same as from the bare seed.
Key32 ed25519_public_from_seed(const SigningSeed& seed);
Sig64 ed25519_sign(const SigningSeed& seed, ByteView message);

// X25519 of a secret (clamped at use) with the base point.
Key32 x25519_public(const SecretKey32& secret);

// The public keys of many secrets, each that of x25519_public, for one field inversion in all:
// set every index (distinct indexes from several threads at once), then finish. Until an index
// is set its key is no key.
struct EdwardsYZ;
class X25519PublicBatch {
 public:
  explicit X25519PublicBatch(std::size_t count);
  X25519PublicBatch(const X25519PublicBatch&) = delete;
  X25519PublicBatch& operator=(const X25519PublicBatch&) = delete;
  ~X25519PublicBatch();

  void set(std::size_t index, const SecretKey32& secret);
  std::vector<Key32> finish() const;

 private:
  // edwards25519 multiples of the base, kept projective until finish.
  std::vector<EdwardsYZ> points_;
};
// Refuses an all-zero shared secret (a peer key of small order) with InvalidKeyMaterial.
[[nodiscard]] std::expected<SecretKey32, CryptoError> x25519(const SecretKey32& secret, const Key32& peer);

}  // namespace qv::crypto
