/*
 * Signs and verifies leaf nodes and key packages. Each kind has one function that builds the bytes
 * to be signed, used by both the signing and the verifying side so that the two can't drift apart,
 * and its own label, which keeps a signature on one kind from passing for the other.
 */
#include "qv/mls/signing.hpp"

#include "qv/mls/crypto.hpp"
#include "qv/mls/tls.hpp"

namespace qv::mls {
namespace {

constexpr std::string_view kLeafLabel = "LeafNodeTBS";
constexpr std::string_view kKeyPackageLabel = "KeyPackageTBS";

// Each signed structure is its own fields but the signature, in order.
template <typename... T>
void write_fields(tls::Writer& w, const T&... fields) {
  (tls::write(w, fields), ...);
}

// The leaf node is among the signed fields, so it must be final before sign_key_package runs. The
// argument order is the encoding order.
std::expected<Bytes, MlsError> key_package_tbs(const KeyPackage& kp) {
  tls::Writer w;
  write_fields(w, kp.version, kp.cipher_suite, kp.init_key, kp.leaf_node, kp.extensions);
  return w.finish();
}

}  // namespace

std::expected<Bytes, MlsError> leaf_node_tbs(const LeafNode& leaf, std::optional<LeafPosition> position) {
  tls::Writer w;
  write_fields(w, leaf.encryption_key, leaf.signature_key, leaf.credential, leaf.capabilities, leaf.source,
               leaf.extensions);
  // A leaf from a key package is signed before it has a place in a group, so position is ignored
  // for it. Any other source binds the group id and leaf index, and the signature then fails in
  // another group or at another index.
  if (!std::holds_alternative<KeyPackageSource>(leaf.source)) {
    if (!position) return std::unexpected(MlsError::encode("foglia senza gruppo e posizione"));
    w.vector(position->group_id);
    w.u32(position->leaf_index);
  }
  return w.finish();
}

std::expected<void, MlsError> sign_leaf_node(LeafNode& leaf, const SecretKey32& signature_key,
                                             std::optional<LeafPosition> position) {
  QV_TRY(const auto tbs, leaf_node_tbs(leaf, position));
  QV_TRY(const auto signature, sign_with_label(signature_key, as_bytes(kLeafLabel), tbs));
  // Written only after signing has succeeded, so an error leaves the old signature in place.
  leaf.signature.assign(signature.begin(), signature.end());
  return {};
}

// The key is the one inside the leaf itself. Success shows that its holder signed these fields,
// not that the credential names the right party.
std::expected<void, MlsError> verify_leaf_node(const LeafNode& leaf, std::optional<LeafPosition> position) {
  QV_TRY(const auto tbs, leaf_node_tbs(leaf, position));
  if (!verify_with_label(leaf.signature_key, as_bytes(kLeafLabel), tbs, leaf.signature)) {
    return std::unexpected(MlsError::of(MlsError::Kind::InvalidSignature));
  }
  return {};
}

std::expected<void, MlsError> sign_key_package(KeyPackage& key_package, const SecretKey32& signature_key) {
  QV_TRY(const auto tbs, key_package_tbs(key_package));
  QV_TRY(const auto signature, sign_with_label(signature_key, as_bytes(kKeyPackageLabel), tbs));
  key_package.signature.assign(signature.begin(), signature.end());
  return {};
}

std::expected<void, MlsError> verify_key_package(const KeyPackage& key_package) {
  QV_TRY(const auto tbs, key_package_tbs(key_package));
  if (!verify_with_label(key_package.leaf_node.signature_key, as_bytes(kKeyPackageLabel), tbs,
                         key_package.signature)) {
    return std::unexpected(MlsError::of(MlsError::Kind::InvalidSignature));
  }
  return {};
}

}  // namespace qv::mls
