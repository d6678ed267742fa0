/*
 * Saves and loads groups and key packages in a Storage, and joins groups with the packages found
 * there. A group has a state entry, a tree entry and, only while inactive, a marker. Key packages
 * are filed under the hash of their encoding, and joining looks up the references listed in a
 * Welcome until one is found. A package therefore has to be stored before a Welcome made for it
 * can be opened.
 */
#include "qv/mls/group_codec.hpp"
#include "qv/mls/mls_group.hpp"

namespace qv::mls {

std::expected<void, MlsError> MlsGroup::save(Storage& storage) const {
  // Both parts are encoded before the first put, so an encoding error leaves the storage as it
  // was.
  QV_TRY(auto state, encode_group_state(state_));
  QV_TRY(const auto tree, encode_group_tree(state_));
  storage.put(group_key(storage_label::kGroupState, group_id()), std::move(state));
  storage.put(group_key(storage_label::kRatchetTree, group_id()), SecretBytes(tree.begin(), tree.end()));
  if (inactive_) {
    // The single byte has no meaning of its own: load only looks at whether the entry exists.
    storage.put(group_key(storage_label::kInactive, group_id()), SecretBytes(1, 1));
  } else {
    // A marker left by an earlier save would make load treat this active group as inactive.
    storage.erase(group_key(storage_label::kInactive, group_id()));
  }
  return {};
}

std::expected<MlsGroup, MlsError> MlsGroup::load(const Storage& storage, ByteView group_id) {
  const auto state = storage.get(group_key(storage_label::kGroupState, group_id));
  const auto tree = storage.get(group_key(storage_label::kRatchetTree, group_id));
  // State and tree are only usable together, so if either is absent the group counts as not found.
  if (!state || !tree) return std::unexpected(MlsError::of(MlsError::Kind::WrongGroup));
  QV_TRY(auto decoded, decode_group_state(*state, *tree));
  // The id inside the state must match the one asked for, so a state filed under another group's
  // key is refused.
  if (!std::ranges::equal(decoded.context.group_id, group_id)) return std::unexpected(MlsError::of(MlsError::Kind::WrongGroup));
  MlsGroup group(std::move(decoded));
  group.inactive_ = storage.get(group_key(storage_label::kInactive, group_id)).has_value();
  return group;
}

std::expected<MlsGroup, MlsError> MlsGroup::join_from_storage(Storage& storage, const Welcome& welcome,
                                                              const SecretKey32& signature_key,
                                                              std::optional<RatchetTree> tree, const ExternalPsks& psks,
                                                              GroupConfig config, std::optional<std::uint64_t> now) {
  QV_TRY(auto joined, join_keeping_key_package(storage, welcome, signature_key, std::move(tree), psks, config, now));
  // The package is erased only after the join succeeded, so a failed join leaves it in place for
  // another attempt. A last resort package stays because it may serve several Welcomes.
  if (!joined.last_resort) forget_key_package(storage, joined.key_package);
  return std::move(joined.group);
}

// The storage is const here: erasing the used package is left to the caller, who gets its
// reference and whether it is a last resort one.
std::expected<JoinedWelcome, MlsError> MlsGroup::join_keeping_key_package(const Storage& storage, const Welcome& welcome,
                                                                         const SecretKey32& signature_key,
                                                                         std::optional<RatchetTree> tree,
                                                                         const ExternalPsks& psks, GroupConfig config,
                                                                         std::optional<std::uint64_t> now) {
  for (const auto& secrets : welcome.secrets) {
    QV_TRY(auto bundle, load_key_package(storage, secrets.new_member));
    // A reference with no stored bundle belongs to someone else. If a Welcome lists three members
    // and this one is second, the first lookup is empty and the second is opened. Once a bundle is
    // found, an error ends the search, so opened and tree are moved from at most once.
    if (!bundle) continue;
    QV_TRY(auto opened, open_welcome(welcome, bundle->key_package, bundle->init_private, psks));
    // Read now, because the next call takes opened by move.
    const auto inviter = opened.group_info.signer;
    QV_TRY(auto group, join_opened(std::move(opened), *bundle, signature_key, std::move(tree), config, now));
    Digest32 reference{};
    std::ranges::copy(secrets.new_member, reference.begin());
    return JoinedWelcome{std::move(group), reference, is_last_resort(bundle->key_package), inviter};
  }
  return std::unexpected(MlsError::invalid(MlsError::Kind::InvalidWelcome, "nessun KeyPackage di questo membro"));
}

// The reference covers only the public key package, while the stored value is the whole bundle
// with its private part, encoded into a secret buffer.
std::expected<Digest32, MlsError> store_key_package(Storage& storage, const KeyPackageBundle& bundle) {
  QV_TRY(const auto encoded, tls::encode(bundle.key_package));
  QV_TRY(const auto reference, make_key_package_ref(encoded));
  QV_TRY(auto value, tls::encode_secret(bundle));
  storage.put(key_package_key(reference), std::move(value));
  return reference;
}

// An absent package is a success with an empty optional, which lets the join loop go on; an error
// means the entry exists but does not decode.
std::expected<std::optional<KeyPackageBundle>, MlsError> load_key_package(const Storage& storage, ByteView reference) {
  const auto value = storage.get(key_package_key(reference));
  if (!value) return std::optional<KeyPackageBundle>{};
  auto bundle = tls::decode<KeyPackageBundle>(*value);
  if (!bundle) return std::unexpected(bundle.error());
  return std::optional<KeyPackageBundle>(std::move(*bundle));
}

void forget_key_package(Storage& storage, ByteView reference) { storage.erase(key_package_key(reference)); }

}  // namespace qv::mls
