#include "qv/crypto/curve25519.hpp"

#include <sodium.h>

#include <algorithm>
#include <utility>

#include "edwards_montgomery.hpp"
#include "sodium_init.hpp"

namespace qv::crypto {
namespace {

static_assert(crypto_sign_SECRETKEYBYTES == 64 && crypto_sign_PUBLICKEYBYTES == 32);

struct ExpandedSigningKey {
  Secret<crypto_sign_SECRETKEYBYTES> secret;
  Key32 public_key;
};

ExpandedSigningKey expand(const SecretKey32& seed) {
  ensure_sodium();
  ExpandedSigningKey key;
  crypto_sign_seed_keypair(key.public_key.data(), key.secret.data(), seed.data());
  return key;
}

Sig64 sign_expanded(const Secret<crypto_sign_SECRETKEYBYTES>& secret, ByteView message) {
  Sig64 sig;
  crypto_sign_detached(sig.data(), nullptr, message.data(), message.size(), secret.data());
  return sig;
}

}  // namespace

Key32 ed25519_public_from_seed(const SecretKey32& seed) { return expand(seed).public_key; }

Sig64 ed25519_sign(const SecretKey32& seed, ByteView message) { return sign_expanded(expand(seed).secret, message); }

SigningSeed::SigningSeed(const SecretKey32& seed)
    : SecretKey32(seed), expanded_(expand(seed).secret), has_expanded_(true) {}

SigningSeed::SigningSeed(SigningSeed&& other) noexcept
    : SecretKey32(std::move(other)), expanded_(std::move(other.expanded_)), has_expanded_(other.has_expanded_) {
  other.has_expanded_ = false;
}

SigningSeed& SigningSeed::operator=(SigningSeed&& other) noexcept {
  SecretKey32::operator=(std::move(other));
  expanded_ = std::move(other.expanded_);
  has_expanded_ = other.has_expanded_;
  other.has_expanded_ = false;
  return *this;
}

void SigningSeed::wipe() noexcept {
  SecretKey32::wipe();
  expanded_.wipe();
  has_expanded_ = false;
}

// The expanded key ends with the public key.
Key32 ed25519_public_from_seed(const SigningSeed& seed) {
  const auto* expanded = seed.expanded();
  if (expanded == nullptr) return ed25519_public_from_seed(static_cast<const SecretKey32&>(seed));
  Key32 out;
  std::copy(expanded->data() + 32, expanded->data() + 64, out.begin());
  return out;
}

Sig64 ed25519_sign(const SigningSeed& seed, ByteView message) {
  const auto* expanded = seed.expanded();
  if (expanded == nullptr) return ed25519_sign(static_cast<const SecretKey32&>(seed), message);
  return sign_expanded(*expanded, message);
}

// libsodium's X25519 with the base point runs the whole ladder on this kind of processor; a table
// of edwards25519's base multiples and the birational map give the same u in about half its time
// for one key, and, the multiples kept projective so that a batch shares the map's one inversion,
// in about 0.36 of it for each key of a thousand made together.
X25519PublicBatch::X25519PublicBatch(std::size_t count) : points_(count) {}

X25519PublicBatch::~X25519PublicBatch() { secure_wipe(points_.data(), points_.size() * sizeof(EdwardsYZ)); }

void X25519PublicBatch::set(std::size_t index, const SecretKey32& secret) {
  SecretKey32 clamped(secret);
  auto scalar = clamped.mut();
  scalar[0] &= 248;
  scalar[31] &= 127;
  scalar[31] |= 64;
  // No clamped scalar reaches the neutral point, which the map could not take: the smallest
  // multiple of the group's order that is also a multiple of 8 lies above 2^255.
  points_.at(index) = edwards_base_multiple(clamped);
}

std::vector<Key32> X25519PublicBatch::finish() const {
  std::vector<Key32> out(points_.size());
  montgomery_u_of_edwards(points_, out);
  return out;
}

Key32 x25519_public(const SecretKey32& secret) {
  X25519PublicBatch batch(1);
  batch.set(0, secret);
  return batch.finish().front();
}

std::expected<SecretKey32, CryptoError> x25519(const SecretKey32& secret, const Key32& peer) {
  ensure_sodium();
  SecretKey32 shared;
  // libsodium refuses an all-zero result itself.
  if (crypto_scalarmult_curve25519(shared.data(), secret.data(), peer.data()) != 0) {
    return std::unexpected(CryptoError::invalid_key_material());
  }
  return shared;
}

}  // namespace qv::crypto
