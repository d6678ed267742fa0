// Joining a group from a Welcome, as Bob of the fixture: the Welcome as it arrives, or a
// GroupInfo that is sealed into a Welcome here with Bob's group secrets, so that mutated
// GroupInfos reach the joiner's checks behind the encryption. The first byte chooses which;
// for a GroupInfo, its bits also choose whether its tree hash is made to match its ratchet
// tree and whether it is signed and tagged again, so that the checks after those run too.
#include <cstdint>
#include <cstdlib>

#include "mls_fixture.hpp"
#include "qv/crypto/aes_gcm.hpp"
#include "qv/mls/crypto.hpp"
#include "qv/mls/encrypt_with_label.hpp"
#include "qv/mls/framing.hpp"
#include "qv/mls/key_schedule.hpp"
#include "qv/mls/ratchet_tree.hpp"
#include "qv/mls/storage.hpp"
#include "qv/mls/transcript.hpp"
#include "seeds.hpp"

namespace {

using namespace qv;
using namespace qv::mls;

constexpr std::uint8_t kGroupInfo = 1;
constexpr std::uint8_t kFixTreeHash = 2;
constexpr std::uint8_t kSignAgain = 4;

// What Bob's Welcome opens to: the group secrets, with the joiner secret in them again.
struct BobsSecrets {
  OpenedWelcome opened;
  Bytes group_secrets;

  BobsSecrets() {
    const auto& f = fuzz::mls_fixture();
    opened = open_welcome(std::get<Welcome>(f.welcome.message), f.bob_bundle.key_package, f.bob_bundle.init_private)
                 .value();
    auto secrets = opened.group_secrets;
    auto joiner = opened.joiner_secret.view();
    secrets.joiner_secret.assign(joiner.begin(), joiner.end());
    group_secrets = tls::encode(secrets).value();
  }
};

const BobsSecrets& bobs_secrets() {
  static const BobsSecrets made;
  return made;
}

void fix_tree_hash(GroupInfo& info) {
  const auto* ext = find_extension(info.extensions, extension_type::kRatchetTree);
  if (!ext) return;
  auto nodes = tls::decode<RatchetTree>(ext->extension_data);
  if (!nodes) return;
  auto tree = PublicTree::from_wire(std::move(*nodes));
  if (!tree) return;
  const auto hash = tree->tree_hash();
  info.group_context.tree_hash.assign(hash.begin(), hash.end());
}

// As Alice, the signer of the fixture's Welcome, would sign and tag it.
void sign_again(GroupInfo& info) {
  const auto& s = bobs_secrets().opened;
  auto secrets = derive_epoch_secrets_from_joiner(s.joiner_secret, s.psk_secret, info.group_context);
  if (!secrets) return;
  const auto tag = confirmation_tag(secrets->confirmation_key.view(), info.group_context.confirmed_transcript_hash);
  info.confirmation_tag.assign(tag.begin(), tag.end());
  (void)sign_group_info(info, fuzz::mls_fixture().alice_key);
}

// The Welcome that carries `info` to Bob, sealed as a committer seals it.
std::optional<Welcome> welcome_with(ByteView info_bytes) {
  const auto& s = bobs_secrets();
  const auto& f = fuzz::mls_fixture();
  auto welcome_secret = derive_welcome_secret(s.opened.joiner_secret, s.opened.psk_secret);
  if (!welcome_secret) std::abort();
  auto key = expand_with_label<kAeadKeySize>(welcome_secret->view(), as_bytes("key"), {});
  auto nonce = expand_with_label<kAeadNonceSize>(welcome_secret->view(), as_bytes("nonce"), {});
  if (!key || !nonce) std::abort();
  Welcome welcome = std::get<Welcome>(f.welcome.message);
  welcome.encrypted_group_info = crypto::aes128_gcm_seal(key->view(), nonce->expose(), {}, info_bytes);
  SeededRandom random(4);
  for (auto& entry : welcome.secrets) {
    auto sealed = encrypt_with_label(f.bob_bundle.key_package.init_key, as_bytes("Welcome"), welcome.encrypted_group_info,
                                     s.group_secrets, random);
    if (!sealed) return std::nullopt;
    entry.encrypted_group_secrets = std::move(*sealed);
  }
  return welcome;
}

void join(const Welcome& welcome) {
  const auto& f = fuzz::mls_fixture();
  auto group = MlsGroup::join(welcome, f.bob_bundle, f.bob_key);
  if (group) {
    if (group->own_leaf() >= group->state().tree.leaf_count()) std::abort();
    (void)group->members();
  }
  Storage storage;
  if (!store_key_package(storage, f.bob_bundle)) std::abort();
  auto stored = MlsGroup::join_from_storage(storage, welcome, f.bob_key);
  if (stored.has_value() != group.has_value()) std::abort();
}

}  // namespace

std::vector<Bytes> qv::fuzz::seeds() {
  const auto& f = mls_fixture();
  const auto& s = bobs_secrets();
  const auto info = tls::encode(s.opened.group_info).value();
  return {
      seed_with(0, tls::encode(f.welcome).value()),
      seed_with(kGroupInfo, info),
      seed_with(kGroupInfo | kFixTreeHash | kSignAgain, info),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const ByteView rest(data + 1, size - 1);
  const std::uint8_t how = data[0];
  if (!(how & kGroupInfo)) {
    auto message = decode_mls_message(rest);
    if (message && std::holds_alternative<Welcome>(message->message)) join(std::get<Welcome>(message->message));
    return 0;
  }
  auto info = tls::decode<GroupInfo>(rest);
  if (!info) {
    if (auto welcome = welcome_with(rest)) join(*welcome);
    return 0;
  }
  if (how & kFixTreeHash) fix_tree_hash(*info);
  if (how & kSignAgain) sign_again(*info);
  auto encoded = tls::encode(*info);
  if (!encoded) return 0;
  if (auto welcome = welcome_with(*encoded)) join(*welcome);
  return 0;
}
