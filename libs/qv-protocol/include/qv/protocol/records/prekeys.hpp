#pragma once
// JSON of the prekeys and of the service's prekey counts.

#include <string_view>
#include <tuple>

#include "qv/protocol/json.hpp"
#include "qv/protocol/uno_a_uno/prekeys.hpp"
#include "qv/protocol/json/identity.hpp"

namespace qv::protocol::json {

template <>
struct Record<SignedPreKey> {
  static constexpr std::string_view expecting = "struct SignedPreKey";
  static constexpr auto fields = std::tuple{
      field("id", &SignedPreKey::id),
      field("public", &SignedPreKey::public_key),
      field("signature", &SignedPreKey::signature),
  };
};

template <>
struct Record<OneTimePreKey> {
  static constexpr std::string_view expecting = "struct OneTimePreKey";
  static constexpr auto fields = std::tuple{
      field("id", &OneTimePreKey::id),
      field("public", &OneTimePreKey::public_key),
  };
};

template <>
struct Record<KemPreKey> {
  static constexpr std::string_view expecting = "struct KemPreKey";
  static constexpr auto fields = std::tuple{
      field("id", &KemPreKey::id),
      field("public", &KemPreKey::public_key, with<HexBytes>),
      field("signature", &KemPreKey::signature),
      field("last_resort", &KemPreKey::last_resort),
  };
};

template <>
struct Record<PreKeyBundle> {
  static constexpr std::string_view expecting = "struct PreKeyBundle";
  static constexpr auto fields = std::tuple{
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
  static Result<std::uint64_t> read(R& r) {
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
  static constexpr auto fields = std::tuple{
      field("one_time_prekeys", &KeyCountResponse::one_time_prekeys, with<Usize>),
      field("kem_one_time", &KeyCountResponse::kem_one_time, with<Usize>),
  };
};

}  // namespace qv::protocol::json
