/*
 * Builds signed key packages and decides whether one received from elsewhere is acceptable.
 * make_key_package draws fresh HPKE keys, fills the leaf and signs twice, and its bundle carries
 * the two private keys beside the public package. validate_key_package goes over the public half,
 * from plain field comparisons to signatures, while check_required_capabilities tests a leaf
 * against a group's own demands. Nothing here keeps state between calls.
 */
#include "qv/mls/key_package.hpp"

#include <algorithm>
#include <chrono>

#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/hpke.hpp"
#include "qv/mls/crypto.hpp"
#include "qv/mls/signing.hpp"

namespace qv::mls {
namespace {

MlsError invalid(std::string what) { return MlsError::invalid(MlsError::Kind::InvalidKeyPackage, std::move(what)); }

template <typename T>
bool has(const std::vector<T>& list, T value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Types every client supports and need not list.
bool is_default_extension(std::uint16_t type) { return type >= 1 && type <= 5; }
bool is_default_proposal(std::uint16_t type) { return type >= 1 && type <= 7; }

}  // namespace

// The window opens an hour in the past, so a peer whose clock runs up to an hour behind still
// accepts the package, and closes 84 * 24 * 3600 = 7257600 seconds from now.
Lifetime default_lifetime() {
  constexpr std::uint64_t kBefore = 3600;
  constexpr std::uint64_t kAfter = 84ull * 24 * 3600;
  const auto now = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  // The unsigned subtraction would wrap for a clock below 3600, so the start is clamped to 0.
  return Lifetime{now > kBefore ? now - kBefore : 0, now + kAfter};
}

// The proposals list stays empty, which works because types 1 to 7 pass is_default_proposal
// without being listed.
Capabilities default_capabilities(std::span<const std::uint16_t> extensions) {
  Capabilities out;
  out.versions = {kProtocolVersion};
  out.cipher_suites = {kCipherSuite};
  out.extensions.assign(extensions.begin(), extensions.end());
  out.credentials = {BasicCredential::kTag};
  return out;
}

std::expected<KeyPackageBundle, MlsError> make_key_package(const Credential& credential,
                                                           const SecretKey32& signature_key,
                                                           const KeyPackageOptions& options, RandomSource& random) {
  auto init = crypto::hpke::generate_key_pair(random);
  if (!init) return std::unexpected(MlsError::from(init.error()));
  auto encryption = crypto::hpke::generate_key_pair(random);
  if (!encryption) return std::unexpected(MlsError::from(encryption.error()));
  const auto public_key = crypto::ed25519_public_from_seed(signature_key);
  std::vector<std::uint16_t> supported = options.extensions;
  // The capability is added once even if the caller listed it already. Types in leaf_extensions
  // get no such help: one above 5 must also be in options.extensions, or validate_key_package
  // refuses the package.
  if (options.last_resort && !has(supported, extension_type::kLastResort)) supported.push_back(extension_type::kLastResort);

  KeyPackageBundle out;
  auto& leaf = out.key_package.leaf_node;
  leaf.encryption_key = std::move(encryption->public_key);
  leaf.signature_key.assign(public_key.begin(), public_key.end());
  leaf.credential = credential;
  leaf.capabilities = default_capabilities(supported);
  leaf.source = KeyPackageSource{options.lifetime.value_or(default_lifetime())};
  leaf.extensions = options.leaf_extensions;
  // The leaf is signed first because the package signature covers the whole leaf, its signature
  // included; nullopt stands for a leaf that has no position in a group yet.
  QV_TRY_VOID(sign_leaf_node(leaf, signature_key, std::nullopt));
  out.key_package.version = kProtocolVersion;
  out.key_package.cipher_suite = kCipherSuite;
  out.key_package.init_key = std::move(init->public_key);
  if (options.last_resort) out.key_package.extensions.push_back({extension_type::kLastResort, {}});
  QV_TRY_VOID(sign_key_package(out.key_package, signature_key));
  out.init_private = std::move(init->private_key);
  out.encryption_private = std::move(encryption->private_key);
  return out;
}

const Extension* find_extension(std::span<const Extension> extensions, std::uint16_t type) {
  auto it = std::find_if(extensions.begin(), extensions.end(), [&](const auto& e) { return e.extension_type == type; });
  return it == extensions.end() ? nullptr : &*it;
}

bool is_last_resort(const KeyPackage& key_package) {
  return find_extension(key_package.extensions, extension_type::kLastResort) != nullptr;
}

// Returns the first failure. Without `now` the lifetime is not checked, though the leaf must still
// come from a KeyPackage.
std::expected<void, MlsError> validate_key_package(const KeyPackage& kp, std::optional<std::uint64_t> now) {
  if (kp.version != kProtocolVersion) return std::unexpected(invalid(fmt::format("versione {}", kp.version)));
  if (kp.cipher_suite != kCipherSuite) return std::unexpected(invalid(fmt::format("suite {}", kp.cipher_suite)));
  const auto* source = std::get_if<KeyPackageSource>(&kp.leaf_node.source);
  if (!source) return std::unexpected(invalid("foglia non da KeyPackage"));
  // Both ends are inclusive: with a window of 100 to 200, the times 100 and 200 pass and 201
  // fails.
  if (now && (*now < source->lifetime.not_before || *now > source->lifetime.not_after)) {
    return std::unexpected(invalid("fuori dalla sua validita"));
  }
  if (kp.init_key == kp.leaf_node.encryption_key) return std::unexpected(invalid("init_key uguale alla chiave della foglia"));
  const auto& caps = kp.leaf_node.capabilities;
  if (!has(caps.versions, kProtocolVersion) || !has(caps.cipher_suites, kCipherSuite)) {
    return std::unexpected(invalid("versione o suite non tra le capacita"));
  }
  for (const auto& e : kp.leaf_node.extensions) {
    // Type 5 passes unlisted, while type 6 has to appear in the leaf's own capabilities.
    if (!is_default_extension(e.extension_type) && !has(caps.extensions, e.extension_type)) {
      return std::unexpected(invalid(fmt::format("estensione {} non tra le capacita", e.extension_type)));
    }
  }
  if (!verify_key_package(kp)) return std::unexpected(invalid("firma del KeyPackage"));
  if (!verify_leaf_node(kp.leaf_node, std::nullopt)) return std::unexpected(invalid("firma della foglia"));
  return {};
}

// A group without the extension demands nothing, and undecodable extension data is an error rather
// than an empty demand.
std::expected<void, MlsError> check_required_capabilities(const LeafNode& leaf, std::span<const Extension> group_extensions) {
  const auto* ext = find_extension(group_extensions, extension_type::kRequiredCapabilities);
  if (!ext) return {};
  QV_TRY(const auto required, tls::decode<RequiredCapabilities>(ext->extension_data));
  const auto& caps = leaf.capabilities;
  for (const auto t : required.extension_types) {
    if (!is_default_extension(t) && !has(caps.extensions, t)) {
      return std::unexpected(invalid(fmt::format("estensione richiesta {} non supportata", t)));
    }
  }
  for (const auto t : required.proposal_types) {
    if (!is_default_proposal(t) && !has(caps.proposals, t)) {
      return std::unexpected(invalid(fmt::format("proposta richiesta {} non supportata", t)));
    }
  }
  // Credential types have no default set, so each required one must be listed.
  for (const auto t : required.credential_types) {
    if (!has(caps.credentials, t)) return std::unexpected(invalid(fmt::format("credenziale richiesta {} non supportata", t)));
  }
  return {};
}

}  // namespace qv::mls
