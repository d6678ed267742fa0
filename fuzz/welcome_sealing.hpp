#pragma once
// A Welcome opened for one joiner, and any GroupInfo sealed anew to that joiner as the
// committer of the Welcome would seal it, so that mutated GroupInfos reach the joiner's checks
// behind the encryption; a GroupInfo can also be given its ratchet tree's hash and be signed
// and tagged again, so that the checks after those run too.
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "qv/crypto/aes_gcm.hpp"
#include "qv/crypto/random.hpp"
#include "qv/mls/crypto.hpp"
#include "qv/mls/encrypt_with_label.hpp"
#include "qv/mls/key_schedule.hpp"
#include "qv/mls/mls_group.hpp"
#include "qv/mls/ratchet_tree.hpp"
#include "qv/mls/tls.hpp"
#include "qv/mls/transcript.hpp"

namespace qv::fuzz {

struct WelcomeSealing {
  mls::Welcome welcome;
  mls::KeyPackage joiner;
  mls::OpenedWelcome opened;
  // The group secrets with the joiner secret in them again.
  Bytes group_secrets;

  WelcomeSealing(mls::Welcome w, const mls::KeyPackageBundle& bundle)
      : welcome(std::move(w)), joiner(bundle.key_package) {
    opened = mls::open_welcome(welcome, joiner, bundle.init_private).value();
    auto secrets = opened.group_secrets;
    auto joiner_secret = opened.joiner_secret.view();
    secrets.joiner_secret.assign(joiner_secret.begin(), joiner_secret.end());
    group_secrets = mls::tls::encode(secrets).value();
  }

  // As the holder of `signer` would sign and tag it.
  void sign_again(mls::GroupInfo& info, const SecretKey32& signer) const {
    auto secrets = mls::derive_epoch_secrets_from_joiner(opened.joiner_secret, opened.psk_secret, info.group_context);
    if (!secrets) return;
    const auto tag =
        mls::confirmation_tag(secrets->confirmation_key.view(), info.group_context.confirmed_transcript_hash);
    info.confirmation_tag.assign(tag.begin(), tag.end());
    (void)mls::sign_group_info(info, signer);
  }

  // The Welcome that carries `info_bytes` to the joiner.
  std::optional<mls::Welcome> seal(ByteView info_bytes) const {
    auto welcome_secret = mls::derive_welcome_secret(opened.joiner_secret, opened.psk_secret);
    if (!welcome_secret) std::abort();
    auto key = mls::expand_with_label<mls::kAeadKeySize>(welcome_secret->view(), as_bytes("key"), {});
    auto nonce = mls::expand_with_label<mls::kAeadNonceSize>(welcome_secret->view(), as_bytes("nonce"), {});
    if (!key || !nonce) std::abort();
    mls::Welcome out = welcome;
    out.encrypted_group_info = crypto::aes128_gcm_seal(key->view(), nonce->expose(), {}, info_bytes);
    SeededRandom random(4);
    for (auto& entry : out.secrets) {
      auto sealed = mls::encrypt_with_label(joiner.init_key, as_bytes("Welcome"), out.encrypted_group_info,
                                            group_secrets, random);
      if (!sealed) return std::nullopt;
      entry.encrypted_group_secrets = std::move(*sealed);
    }
    return out;
  }
};

inline void fix_tree_hash(mls::GroupInfo& info) {
  const auto* ext = mls::find_extension(info.extensions, mls::extension_type::kRatchetTree);
  if (!ext) return;
  auto nodes = mls::tls::decode<mls::RatchetTree>(ext->extension_data);
  if (!nodes) return;
  auto tree = mls::PublicTree::from_wire(std::move(*nodes));
  if (!tree) return;
  const auto hash = tree->tree_hash();
  info.group_context.tree_hash.assign(hash.begin(), hash.end());
}

// The first byte of a GroupInfo input: which of the steps above run.
inline constexpr std::uint8_t kGroupInfo = 1;
inline constexpr std::uint8_t kFixTreeHash = 2;
inline constexpr std::uint8_t kSignAgain = 4;

// The Welcome for a GroupInfo input, with the steps that `how` asks for; none for bytes that
// cannot be sealed. Undecodable bytes are sealed as they are.
inline std::optional<mls::Welcome> welcome_for_group_info(const WelcomeSealing& sealing, std::uint8_t how,
                                                          ByteView rest, const SecretKey32& signer) {
  auto info = mls::tls::decode<mls::GroupInfo>(rest);
  if (!info) return sealing.seal(rest);
  if (how & kFixTreeHash) fix_tree_hash(*info);
  if (how & kSignAgain) sealing.sign_again(*info, signer);
  auto encoded = mls::tls::encode(*info);
  if (!encoded) return std::nullopt;
  return sealing.seal(*encoded);
}

}  // namespace qv::fuzz
