#pragma once
// A device's group KeyPackages handed to the service, signed by the account so that nobody else
// can stock or drain them, and how many of them the service still holds.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/json.hpp"

namespace qv::protocol {

struct PublishKeyPackagesRequest {
  IdentityAddress address;
  // Each an MLSMessage holding one KeyPackage, in hex.
  std::vector<std::string> key_packages;
  Uuid device;
  // Served when the others are used up, and never used up itself.
  std::optional<std::string> last_resort;
  // Over the address and the number of `key_packages`; the last resort is not counted.
  Sig64 proof{};

  bool operator==(const PublishKeyPackagesRequest&) const = default;
};

struct PublishKeyPackagesResponse {
  std::uint64_t remaining = 0;

  bool operator==(const PublishKeyPackagesResponse&) const = default;
};

}  // namespace qv::protocol

namespace qv::protocol::json {

template <>
struct Record<PublishKeyPackagesRequest> {
  using R = PublishKeyPackagesRequest;
  static constexpr std::string_view expecting = "struct PublishKeyPackagesRequest";
  static constexpr auto fields = Fields{
      field("address", &R::address),
      field("key_packages", &R::key_packages),
      field("device", &R::device),
      field("last_resort", &R::last_resort, defaulted, omit_empty),
      field("proof", &R::proof),
  };
};

template <>
struct Record<PublishKeyPackagesResponse> {
  static constexpr std::string_view expecting = "struct PublishKeyPackagesResponse";
  static constexpr auto fields = Fields{field("remaining", &PublishKeyPackagesResponse::remaining)};
};

}  // namespace qv::protocol::json
