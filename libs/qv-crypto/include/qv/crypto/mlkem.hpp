#pragma once
// ML-KEM-768 (FIPS 203).

#include <array>
#include <cstdint>
#include <expected>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/error.hpp"
#include "qv/crypto/random.hpp"
#include "qv/crypto/secret.hpp"

namespace qv::crypto::mlkem {

inline constexpr std::size_t kPublicKeySize = 1184;
inline constexpr std::size_t kSecretKeySize = 2400;
inline constexpr std::size_t kCiphertextSize = 1088;
inline constexpr std::size_t kSharedSecretSize = 32;
// The seed form of a key pair: d then z.
inline constexpr std::size_t kSeedSize = 64;

using PublicKey = std::array<std::uint8_t, kPublicKeySize>;
using SecretKey = Secret<kSecretKeySize>;
using Ciphertext = std::array<std::uint8_t, kCiphertextSize>;
using SharedSecret = Secret<kSharedSecretSize>;

struct KeyPair {
  PublicKey public_key;
  SecretKey secret_key;
};

struct Encapsulation {
  Ciphertext ciphertext;
  SharedSecret shared_secret;
};

KeyPair keygen(const SecretKey32& d, const SecretKey32& z);
// From the 64-byte seed d || z; any other length is InvalidLength.
[[nodiscard]] std::expected<KeyPair, CryptoError> keygen_from_seed(ByteView seed);
KeyPair generate(RandomSource& rng = system_random());

// InvalidLength for a key that is not 1184 bytes; KemFailure for one whose coefficients
// are not reduced mod q.
[[nodiscard]] std::expected<Encapsulation, CryptoError> encapsulate_with(ByteView public_key, const SecretKey32& m);
[[nodiscard]] std::expected<Encapsulation, CryptoError> encapsulate(ByteView public_key, RandomSource& rng = system_random());

// InvalidLength for a key or ciphertext of the wrong size; KemFailure for a secret key
// whose embedded public-key hash does not match. A ciphertext that does not re-encrypt to
// itself yields the implicit-rejection secret, never an error.
[[nodiscard]] std::expected<SharedSecret, CryptoError> decapsulate(ByteView secret_key, ByteView ciphertext);

}  // namespace qv::crypto::mlkem
