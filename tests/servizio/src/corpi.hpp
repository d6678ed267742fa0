#pragma once
// The JSON bodies of the requests and replies that the service reads and writes and that the
// client's libraries do not describe yet.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "qv/protocol/fiducia/cofirma.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/records/device_list.hpp"
#include "qv/protocol/records/prekeys.hpp"
#include "qv/protocol/records/tenant_policy.hpp"

namespace qv::servizio {

struct PubblicaElenco {
  protocol::SignedDeviceList device_list;
  std::optional<protocol::Cofirma> cofirma;
};

struct CaricaChiavi {
  protocol::IdentityAddress address;
  Uuid device;
  std::optional<protocol::SignedPreKey> signed_prekey;
  std::optional<protocol::KemPreKey> kem_last_resort;
  std::vector<protocol::OneTimePreKey> one_time_prekeys;
  std::vector<protocol::KemPreKey> kem_one_time;
  Sig64 proof{};
};

struct PubblicaAccesso {
  protocol::IdentityAddress address;
  std::string digest;
  std::optional<std::string> key;
  std::uint64_t epoch = 0;
  Sig64 proof{};
};

struct CaricaBlob {
  std::string id;
  protocol::IdentityAddress address;
  std::string ciphertext_hex;
  Sig64 proof{};
};

struct ApriBlob {
  std::string id;
  protocol::IdentityAddress address;
  std::uint64_t dichiarato = 0;
  Sig64 proof{};
  std::optional<std::string> durata;
};

struct Gettone {
  std::string gettone;
};

struct CancellaBlob {
  protocol::IdentityAddress address;
  Sig64 proof{};
};

struct PolicyServita {
  protocol::TenantPolicy policy;
  Key32 tenant_key{};
};

}  // namespace qv::servizio

namespace qv::protocol::json {

template <>
struct Record<servizio::PubblicaElenco> {
  using R = servizio::PubblicaElenco;
  static constexpr std::string_view expecting = "struct PubblicaElenco";
  static constexpr auto fields = std::tuple{
      field("device_list", &R::device_list),
      field("cofirma", &R::cofirma, defaulted, omit_empty),
  };
};

template <>
struct Record<servizio::CaricaChiavi> {
  using R = servizio::CaricaChiavi;
  static constexpr std::string_view expecting = "struct UploadKeysRequest";
  static constexpr auto fields = std::tuple{
      field("address", &R::address),
      field("device", &R::device),
      field("signed_prekey", &R::signed_prekey),
      field("kem_last_resort", &R::kem_last_resort),
      field("one_time_prekeys", &R::one_time_prekeys),
      field("kem_one_time", &R::kem_one_time),
      field("proof", &R::proof),
  };
};

template <>
struct Record<servizio::PubblicaAccesso> {
  using R = servizio::PubblicaAccesso;
  static constexpr std::string_view expecting = "struct AccessPublication";
  static constexpr auto fields = std::tuple{
      field("address", &R::address),
      field("digest", &R::digest),
      field("key", &R::key, defaulted, omit_empty),
      field("epoch", &R::epoch),
      field("proof", &R::proof),
  };
};

template <>
struct Record<servizio::CaricaBlob> {
  using R = servizio::CaricaBlob;
  static constexpr std::string_view expecting = "struct UploadBlobRequest";
  static constexpr auto fields = std::tuple{
      field("id", &R::id),
      field("address", &R::address),
      field("ciphertext_hex", &R::ciphertext_hex),
      field("proof", &R::proof),
  };
};

template <>
struct Record<servizio::ApriBlob> {
  using R = servizio::ApriBlob;
  static constexpr std::string_view expecting = "struct ApriBlobRequest";
  static constexpr auto fields = std::tuple{
      field("id", &R::id),
      field("address", &R::address),
      field("dichiarato", &R::dichiarato),
      field("proof", &R::proof),
      field("durata", &R::durata, defaulted, omit_empty),
  };
};

template <>
struct Record<servizio::Gettone> {
  static constexpr std::string_view expecting = "struct TokenBody";
  static constexpr auto fields = std::tuple{field("gettone", &servizio::Gettone::gettone)};
};

template <>
struct Record<servizio::CancellaBlob> {
  using R = servizio::CancellaBlob;
  static constexpr std::string_view expecting = "struct CancellaBlob";
  static constexpr auto fields = std::tuple{
      field("address", &R::address),
      field("proof", &R::proof),
  };
};

template <>
struct Record<servizio::PolicyServita> {
  using R = servizio::PolicyServita;
  static constexpr std::string_view expecting = "struct Memorizzata";
  static constexpr auto fields = std::tuple{
      field("policy", &R::policy),
      field("tenant_key", &R::tenant_key),
  };
};

}  // namespace qv::protocol::json
