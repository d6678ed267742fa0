#pragma once
// The prekeys a device publishes so that others can open a session with it while it is
// offline, and the service's count of those it still holds.

#include <cstdint>
#include <optional>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"

namespace qv::protocol {

struct SignedPreKey {
  std::uint32_t id = 0;
  Key32 public_key{};
  Sig64 signature{};

  bool operator==(const SignedPreKey&) const = default;
};

struct OneTimePreKey {
  std::uint32_t id = 0;
  Key32 public_key{};

  bool operator==(const OneTimePreKey&) const = default;
};

struct KemPreKey {
  std::uint32_t id = 0;
  // A key-encapsulation public key: no fixed length.
  Bytes public_key;
  Sig64 signature{};
  // For use when the one-time keys run out.
  bool last_resort = false;

  bool operator==(const KemPreKey&) const = default;
};

// What one device of an account has published for a peer to open a session with it.
struct PreKeyBundle {
  IdentityAddress address;
  Uuid device;
  IdentityPublic identity;
  SignedPreKey signed_prekey;
  // None when the service has none left to give.
  std::optional<OneTimePreKey> one_time_prekey;
  KemPreKey kem_prekey;

  bool operator==(const PreKeyBundle&) const = default;
};

struct KeyCountResponse {
  std::uint64_t one_time_prekeys = 0;
  std::uint64_t kem_one_time = 0;

  bool operator==(const KeyCountResponse&) const = default;
};

}  // namespace qv::protocol
