#pragma once
// Account addresses and realms, and their canonical texts.

#include <compare>
#include <string>
#include <variant>

#include "qv/crypto/uuid.hpp"

namespace qv::protocol {

struct RealmId {
  struct Public {
    auto operator<=>(const Public&) const = default;
  };
  struct Tenant {
    Uuid id;
    auto operator<=>(const Tenant&) const = default;
  };
  std::variant<Public, Tenant> value;

  static RealmId public_realm() { return {Public{}}; }
  static RealmId tenant(Uuid id) { return {Tenant{id}}; }
  bool is_public() const { return std::holds_alternative<Public>(value); }

  auto operator<=>(const RealmId&) const = default;
};

struct IdentityAddress {
  RealmId realm;
  Uuid aci;

  auto operator<=>(const IdentityAddress&) const = default;
};

// "realm:PUBLIC" or "realm:" and the tenant's UUID.
std::string realm_text(const RealmId& realm);
// The realm text, "/aci:" and the ACI: what transcripts hash and records are keyed by.
std::string address_to_text(const IdentityAddress& address);

}  // namespace qv::protocol
