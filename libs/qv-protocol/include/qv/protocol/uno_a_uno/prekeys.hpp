#pragma once
// The prekeys a device publishes so that others can open a session with it while it is
// offline, and the service's count of those it still holds.

#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/uno_a_uno/identity_json.hpp"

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

// JSON of the prekeys and of the service's prekey counts.
namespace qv::protocol::json {

template <>
struct Record<SignedPreKey> {
  static constexpr std::string_view expecting = "struct SignedPreKey";
  static constexpr auto fields = Fields{
      field("id", &SignedPreKey::id),
      field("public", &SignedPreKey::public_key),
      field("signature", &SignedPreKey::signature),
  };
};

template <>
struct Record<OneTimePreKey> {
  static constexpr std::string_view expecting = "struct OneTimePreKey";
  static constexpr auto fields = Fields{
      field("id", &OneTimePreKey::id),
      field("public", &OneTimePreKey::public_key),
  };
};

template <>
struct Record<KemPreKey> {
  static constexpr std::string_view expecting = "struct KemPreKey";
  static constexpr auto fields = Fields{
      field("id", &KemPreKey::id),
      field("public", &KemPreKey::public_key, with<HexBytes>),
      field("signature", &KemPreKey::signature),
      field("last_resort", &KemPreKey::last_resort),
  };
};

template <>
struct Record<PreKeyBundle> {
  static constexpr std::string_view expecting = "struct PreKeyBundle";
  static constexpr auto fields = Fields{
      field("address", &PreKeyBundle::address),
      field("device", &PreKeyBundle::device),
      field("identity", &PreKeyBundle::identity),
      field("signed_prekey", &PreKeyBundle::signed_prekey),
      field("one_time_prekey", &PreKeyBundle::one_time_prekey),
      field("kem_prekey", &PreKeyBundle::kem_prekey),
  };
};

// The service counts in its own word size; the error texts name it so.
struct Usize {
  using value_type = std::uint64_t;
  template <class R>
  [[nodiscard]] static Result<std::uint64_t> read(R& r) {
    return r.read_number("usize", [](const Number& n) -> Result<std::uint64_t> {
      if (const auto* u = std::get_if<std::uint64_t>(&n)) return *u;
      if (const auto* i = std::get_if<std::int64_t>(&n)) return std::unexpected(invalid_value(found::integer(*i), "usize"));
      return std::unexpected(invalid_type(found::floating(std::get<double>(n)), "usize"));
    });
  }
  static void write(Writer& w, std::uint64_t v) { w.unsigned_int(v); }
};

template <>
struct Record<KeyCountResponse> {
  static constexpr std::string_view expecting = "struct KeyCountResponse";
  static constexpr auto fields = Fields{
      field("one_time_prekeys", &KeyCountResponse::one_time_prekeys, with<Usize>),
      field("kem_one_time", &KeyCountResponse::kem_one_time, with<Usize>),
  };
};

}  // namespace qv::protocol::json
