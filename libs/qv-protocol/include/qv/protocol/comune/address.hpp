#pragma once
// Account addresses and realms, their canonical texts, and key-transparency search labels.

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include <fmt/format.h>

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

// Why an address text does not read; the text names the part of the input that failed.
struct AddressError {
  enum class Kind : std::uint8_t { Indirizzo, Realm, Aci };

  Kind kind;
  std::string part;

  std::string text() const;

  bool operator==(const AddressError&) const = default;
};

// Reads the canonical text back; UUIDs may also be in the other accepted forms. No blanks are
// trimmed and no case is changed.
[[nodiscard]] std::expected<IdentityAddress, AddressError> parse_address(std::string_view text);

// The ACI alone, for texts that show or log an account without its realm:
//   fmt::format("aci={}", aci_fmt(address))
struct AciFmt {
  const IdentityAddress& address;
};
inline AciFmt aci_fmt(const IdentityAddress& address) { return {address}; }

// The label under which an account's keys are searched in the key-transparency log.
struct KtLabel {
  struct Aci {
    Uuid aci;
    bool operator==(const Aci&) const = default;
  };
  struct E164 {
    std::string number;
    bool operator==(const E164&) const = default;
  };
  struct Username {
    std::string username;
    bool operator==(const Username&) const = default;
  };
  struct TenantHandle {
    RealmId realm;
    std::string handle;
    bool operator==(const TenantHandle&) const = default;
  };
  std::variant<Aci, E164, Username, TenantHandle> value;

  bool operator==(const KtLabel&) const = default;
};

std::string kt_label_text(const KtLabel& label);
KtLabel kt_username_label(std::string_view username);

}  // namespace qv::protocol

template <>
struct fmt::formatter<qv::protocol::AciFmt> : fmt::formatter<std::string> {
  auto format(const qv::protocol::AciFmt& a, fmt::format_context& ctx) const {
    return fmt::formatter<std::string>::format(a.address.aci.text(), ctx);
  }
};

template <>
struct fmt::formatter<qv::protocol::AddressError> : fmt::formatter<std::string> {
  auto format(const qv::protocol::AddressError& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string>::format(e.text(), ctx);
  }
};
