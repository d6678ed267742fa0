#pragma once
// Making and checking KeyPackages, and the private keys that stay behind with each one.

#include <cstdint>
#include <expected>
#include <optional>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/random.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/mls/error.hpp"
#include "qv/mls/leaf.hpp"

namespace qv::mls {

namespace extension_type {
inline constexpr std::uint16_t kApplicationId = 0x0001;
inline constexpr std::uint16_t kRatchetTree = 0x0002;
inline constexpr std::uint16_t kRequiredCapabilities = 0x0003;
inline constexpr std::uint16_t kExternalPub = 0x0004;
inline constexpr std::uint16_t kExternalSenders = 0x0005;
inline constexpr std::uint16_t kLastResort = 0x000a;
}  // namespace extension_type

struct RequiredCapabilities {
  std::vector<std::uint16_t> extension_types;
  std::vector<std::uint16_t> proposal_types;
  std::vector<std::uint16_t> credential_types;
  QV_TLS_FIELDS(extension_types, proposal_types, credential_types)
  bool operator==(const RequiredCapabilities&) const = default;
};

// From an hour before now to 84 days after, by the system clock.
Lifetime default_lifetime();

struct KeyPackageOptions {
  // default_lifetime() when absent.
  std::optional<Lifetime> lifetime;
  // Marks the KeyPackage as one that may be used more than once.
  bool last_resort = false;
  // Extension types this client supports beyond the default ones.
  std::vector<std::uint16_t> extensions;
  std::vector<Extension> leaf_extensions;
};

struct KeyPackageBundle {
  KeyPackage key_package;
  SecretBytes init_private;
  SecretBytes encryption_private;
  QV_TLS_FIELDS(key_package, init_private, encryption_private)
};

// The capabilities a leaf of this library advertises.
Capabilities default_capabilities(std::span<const std::uint16_t> extensions);

[[nodiscard]] std::expected<KeyPackageBundle, MlsError> make_key_package(const Credential& credential,
                                                           const SecretKey32& signature_key,
                                                           const KeyPackageOptions& options,
                                                           RandomSource& random = system_random());

bool is_last_resort(const KeyPackage& key_package);
const Extension* find_extension(std::span<const Extension> extensions, std::uint16_t type);

// Version, suite, both signatures, distinct keys and, when `now` is given (Unix seconds),
// the leaf's lifetime.
[[nodiscard]] std::expected<void, MlsError> validate_key_package(const KeyPackage& key_package, std::optional<std::uint64_t> now);
// Whether a leaf supports what a group's RequiredCapabilities extension asks for.
[[nodiscard]] std::expected<void, MlsError> check_required_capabilities(const LeafNode& leaf, std::span<const Extension> group_extensions);

}  // namespace qv::mls
