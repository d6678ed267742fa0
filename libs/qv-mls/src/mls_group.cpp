/*
 * Carries a group from one epoch to the next. A commit is worked out on a copy of the state:
 * commit builds one from local proposals, process opens a received message and stage replays its
 * commit, and both share apply_proposals and enter_epoch so that sender and receiver arrive at the
 * same secrets. The result is a StagedCommit, and the group moves on when merge installs it. New
 * members come in through open_welcome and join_opened, which check the tree and GroupInfo before
 * building a state. Until a merge, messages are still handled with the old epoch's keys.
 */
#include "qv/mls/mls_group.hpp"

#include <algorithm>
#include <set>

#include "qv/crypto/aes_gcm.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/mls/crypto.hpp"
#include "qv/mls/encrypt_with_label.hpp"
#include "qv/mls/protection.hpp"
#include "qv/mls/signing.hpp"
#include "qv/mls/transcript.hpp"

namespace qv::mls {
namespace {

constexpr std::string_view kWelcomeLabel = "Welcome";
constexpr std::string_view kGroupInfoLabel = "GroupInfoTBS";

MlsError invalid_commit(std::string what) { return MlsError::invalid(MlsError::Kind::InvalidCommit, std::move(what)); }
MlsError invalid_welcome(std::string what) { return MlsError::invalid(MlsError::Kind::InvalidWelcome, std::move(what)); }

Bytes bytes_of(ByteView v) { return Bytes(v.begin(), v.end()); }

ProposalType type_of(const Proposal& p) {
  return std::visit([](const auto& x) { return std::decay_t<decltype(x)>::kTag; }, p);
}

// Signer and verifier both build the signed bytes here, so field order is part of the format. The
// signature field is left out because it is the result.
std::expected<Bytes, MlsError> group_info_tbs(const GroupInfo& info) {
  tls::Writer w;
  tls::write(w, info.group_context);
  tls::write(w, info.extensions);
  tls::write(w, info.confirmation_tag);
  w.u32(info.signer);
  return w.finish();
}

struct WelcomeKey {
  AeadKey key;
  Nonce12 nonce{};
};

// Key and nonce both follow from the welcome secret, so the sender need not transmit the nonce.
// The pair may seal one plaintext only, since AES-GCM breaks down when a nonce repeats under a
// key; commit uses it once, for the GroupInfo.
std::expected<WelcomeKey, MlsError> welcome_key(const HashSecret& welcome_secret) {
  WelcomeKey out;
  QV_TRY(out.key, expand_with_label<kAeadKeySize>(welcome_secret.view(), as_bytes("key"), {}));
  QV_TRY(const auto nonce, expand_with_label<kAeadNonceSize>(welcome_secret.view(), as_bytes("nonce"), {}));
  out.nonce = nonce.expose();
  return out;
}

// The lowest node above `leaf` whose subtree holds `other` as well.
tree::NodeIndex common_ancestor(tree::LeafIndex leaf, tree::LeafIndex other, std::uint32_t n_leaves) {
  // In a four-leaf tree, leaves 0 and 1 meet at node 1, while leaves 0 and 2 meet at the root,
  // node 3. The walk goes upwards, so the first hit is the lowest.
  for (const auto x : tree::direct_path(tree::node_of_leaf(leaf), n_leaves)) {
    if (in_subtree(x, other)) return x;
  }
  return tree::root(n_leaves);
}

// Results keep the order of `ids`, which matters because the PSKs are chained into one secret. One
// unknown PSK fails the whole call.
std::expected<std::vector<ResolvedPsk>, MlsError> resolve_psks(std::span<const PreSharedKeyId> ids,
                                                               const GroupState& state, const ExternalPsks& external) {
  std::vector<ResolvedPsk> out;
  for (const auto& id : ids) {
    if (const auto* ext = std::get_if<ExternalPsk>(&id.psk)) {
      auto secret = external ? external(ext->psk_id) : std::nullopt;
      if (!secret) return std::unexpected(invalid_commit("PSK esterna sconosciuta"));
      out.push_back({id, std::move(*secret)});
      continue;
    }
    const auto& resumption = std::get<ResumptionPsk>(id.psk);
    // A resumption PSK has to name this very group and an epoch still held in resumption_psks,
    // which enter_epoch trims.
    const auto found = state.resumption_psks.find(resumption.psk_epoch);
    if (resumption.psk_group_id != state.context.group_id || found == state.resumption_psks.end()) {
      return std::unexpected(invalid_commit("PSK di ripresa sconosciuta"));
    }
    out.push_back({id, SecretBytes(found->second.view().begin(), found->second.view().end())});
  }
  return out;
}

// What apply_proposals did, as leaf indexes. `added` follows the order of the Add proposals, and
// commit relies on that to pair each new leaf with its KeyPackage.
struct Applied {
  std::vector<std::uint32_t> added;
  std::vector<std::uint32_t> removed;
  std::vector<std::uint32_t> updated;
  std::vector<PreSharedKeyId> psks;
  bool extensions_changed = false;
  bool path_required = false;
};

// Borrows the proposal, so the commit or cache that holds it must outlive this. `sender` is the
// proposer, who may differ from the committer when a proposal came by reference.
struct SentProposal {
  const Proposal* proposal;
  std::uint32_t sender;
};

// Checks the proposals of a commit together and applies them to `next` in the order the
// protocol fixes: extensions, updates, removes, adds.
std::expected<Applied, MlsError> apply_proposals(GroupState& next, std::span<const SentProposal> proposals,
                                                 std::uint32_t committer, std::optional<std::uint64_t> now) {
  Applied out;
  // An empty commit has no purpose but to refresh keys, so it needs a path.
  out.path_required = proposals.empty();
  // Holds leaves already updated or removed; an Update from leaf 2 and a Remove of leaf 2 in one
  // commit are refused.
  std::set<std::uint32_t> touched;
  std::set<Digest32> new_keys;
  const GroupContextExtensions* extensions = nullptr;
  for (const auto& p : proposals) {
    // Against the tree of the epoch, before any proposal changes it.
    QV_TRY_VOID(check_leaf_indexes(*p.proposal, p.sender, next.tree));
    switch (type_of(*p.proposal)) {
      case ProposalType::Add:
      case ProposalType::PreSharedKey: break;
      case ProposalType::Update:
      case ProposalType::Remove: out.path_required = true; break;
      case ProposalType::GroupContextExtensions:
        if (extensions) return std::unexpected(invalid_commit("piu proposte di estensioni"));
        extensions = &std::get<GroupContextExtensions>(*p.proposal);
        out.path_required = true;
        break;
      // A type without a case above fails the commit instead of being skipped, since members who
      // ignored different proposals would end in different states.
      default: return std::unexpected(invalid_commit("tipo di proposta non gestito"));
    }
  }
  if (extensions) {
    // The new list replaces the old one whole, and goes in first so that the Adds below are
    // checked against the new requirements.
    next.context.extensions = extensions->extensions;
    out.extensions_changed = true;
    for (std::uint32_t i = 0; i < next.tree.leaf_count(); ++i) {
      if (const auto* leaf = next.tree.leaf(i)) QV_TRY_VOID(check_required_capabilities(*leaf, next.context.extensions));
    }
  }
  for (const auto& p : proposals) {
    const auto* update = std::get_if<Update>(p.proposal);
    if (!update) continue;
    if (p.sender == committer) return std::unexpected(invalid_commit("il committente aggiorna se stesso"));
    if (!touched.insert(p.sender).second) return std::unexpected(invalid_commit("foglia toccata due volte"));
    if (!std::holds_alternative<UpdateSource>(update->leaf_node.source)) {
      return std::unexpected(invalid_commit("foglia di Update non da update"));
    }
    // The signature covers the group id and leaf index, so an Update made for another group or
    // position fails here.
    QV_TRY_VOID(verify_leaf_node(update->leaf_node, LeafPosition{next.context.group_id, p.sender}));
    next.tree.update_leaf(p.sender, update->leaf_node);
    out.updated.push_back(p.sender);
  }
  for (const auto& p : proposals) {
    const auto* remove = std::get_if<Remove>(p.proposal);
    if (!remove) continue;
    if (remove->removed == committer) return std::unexpected(invalid_commit("il committente rimuove se stesso"));
    if (!next.tree.leaf(remove->removed)) return std::unexpected(invalid_commit("rimozione di una foglia vuota"));
    if (!touched.insert(remove->removed).second) return std::unexpected(invalid_commit("foglia toccata due volte"));
    next.tree.remove_leaf(remove->removed);
    out.removed.push_back(remove->removed);
  }
  for (const auto& p : proposals) {
    const auto* add = std::get_if<Add>(p.proposal);
    if (!add) continue;
    QV_TRY_VOID(validate_key_package(add->key_package, now));
    QV_TRY_VOID(check_required_capabilities(add->key_package.leaf_node, next.context.extensions));
    // Compares the Adds with each other; hashing gives the set fixed-size entries whatever the
    // key's length. The check over the whole tree follows once all proposals are in.
    if (!new_keys.insert(hash(add->key_package.leaf_node.signature_key)).second) {
      return std::unexpected(invalid_commit("due Add con la stessa chiave di firma"));
    }
    out.added.push_back(next.tree.add_leaf(add->key_package.leaf_node));
  }
  for (const auto& p : proposals) {
    if (const auto* psk = std::get_if<PreSharedKey>(p.proposal)) out.psks.push_back(psk->psk);
  }
  QV_TRY_VOID(next.tree.verify_unique_keys());
  return out;
}

// The next epoch's secrets, transcript and secret tree once its context is final.
std::expected<void, MlsError> enter_epoch(GroupState& next, const HashSecret& init_secret, const HashSecret& commit_secret,
                                          const HashSecret& psk_secret) {
  // next.context has to be complete by now, confirmed transcript hash included, as its encoding
  // goes into the secrets. The epoch number is not advanced here.
  QV_TRY(next.secrets, derive_epoch_secrets(init_secret, commit_secret, psk_secret, next.context));
  next.secret_tree = SecretTree(next.secrets.encryption_secret, next.tree.leaf_count(), next.config.limits);
  next.proposals.clear();
  // The new epoch's PSK goes in before trimming, so it counts towards the limit: with
  // resumption_psks_kept at 3 and three entries held, adding a fourth pushes one out from the
  // front of the map.
  next.resumption_psks[next.context.epoch] = next.secrets.resumption_psk;
  while (next.resumption_psks.size() > next.config.resumption_psks_kept) next.resumption_psks.erase(next.resumption_psks.begin());
  next.keys.forget_stale(next.tree);
  return {};
}

// Epoch and tree hash are those of the new epoch while the confirmed transcript hash is still the
// old one. The path is encrypted under this form because the new transcript hash covers the
// commit, and with it the path. Call it once the tree has its final shape, and assign the result
// back to next.context a single time, since each call adds 1 to the epoch it finds.
GroupContext provisional_context(const GroupState& next) {
  auto context = next.context;
  context.epoch += 1;
  const auto digest = next.tree.tree_hash();
  context.tree_hash = bytes_of(digest);
  return context;
}

}  // namespace

// Called when a proposal arrives and again when it is applied. The leaf count itself is out of
// range: with 4 leaves, 0 to 3 pass. A blank leaf passes too, as this tests the range alone.
std::expected<void, MlsError> check_leaf_indexes(const Proposal& proposal, std::uint32_t sender, const PublicTree& tree) {
  if (sender >= tree.leaf_count()) return std::unexpected(MlsError::of(MlsError::Kind::InvalidSender));
  const auto* remove = std::get_if<Remove>(&proposal);
  if (remove && remove->removed >= tree.leaf_count()) {
    return std::unexpected(invalid_commit(fmt::format("rimozione della foglia {} fuori dall'albero", remove->removed)));
  }
  return {};
}

std::expected<MlsGroup, MlsError> MlsGroup::create(Bytes group_id, const Credential& credential,
                                                   const SecretKey32& signature_key, std::vector<Extension> extensions,
                                                   const KeyPackageOptions& leaf, GroupConfig config,
                                                   RandomSource& random) {
  if (group_id.empty()) group_id = random.bytes(16);
  QV_TRY(auto bundle, make_key_package(credential, signature_key, leaf, random));
  GroupState state;
  state.config = config;
  state.signature_key = signature_key;
  state.tree = PublicTree(std::move(bundle.key_package.leaf_node));
  QV_TRY_VOID(check_required_capabilities(*state.tree.leaf(0), extensions));
  state.keys.own_leaf = 0;
  // Leaf 0 is also node 0, so no conversion is needed for this key map, which is indexed by node.
  state.keys.keys[0] = std::move(bundle.encryption_private);
  state.context.group_id = std::move(group_id);
  state.context.extensions = std::move(extensions);
  // The tree hash must be in the context before enter_epoch, which derives the secrets from it.
  state.context.tree_hash = bytes_of(state.tree.tree_hash());
  HashSecret init;
  // No earlier epoch exists to supply an init secret, so the first one is random.
  random.fill(init.mut());
  QV_TRY_VOID(enter_epoch(state, init, HashSecret{}, HashSecret{}));
  const auto tag = confirmation_tag(state.secrets.confirmation_key.view(), {});
  state.interim_transcript_hash = interim_transcript_hash({}, tag);
  return MlsGroup(std::move(state));
}

// Decrypts a Welcome without building a group, so a caller can look at the GroupInfo before
// choosing to join. The signature, tree and confirmation tag are not checked here; join_opened
// does that.
std::expected<OpenedWelcome, MlsError> open_welcome(const Welcome& welcome, const KeyPackage& key_package,
                                                    ByteView init_private, const ExternalPsks& psks) {
  if (welcome.cipher_suite != kCipherSuite) return std::unexpected(invalid_welcome("suite diversa"));
  // The reference is a hash of the encoded KeyPackage, so the package must be byte for byte the
  // one the inviter used.
  QV_TRY(const auto encoded_kp, tls::encode(key_package));
  QV_TRY(const auto ref, make_key_package_ref(encoded_kp));
  auto entry = std::find_if(welcome.secrets.begin(), welcome.secrets.end(),
                            [&](const auto& s) { return std::ranges::equal(s.new_member, ref); });
  if (entry == welcome.secrets.end()) return std::unexpected(invalid_welcome("nessun segreto per questo KeyPackage"));
  // The sealed GroupInfo serves as context here, which ties this entry to this Welcome: swapping
  // in another GroupInfo makes decryption fail.
  QV_TRY(auto plain_secrets, decrypt_with_label(init_private, as_bytes(kWelcomeLabel), welcome.encrypted_group_info,
                                                entry->encrypted_group_secrets));
  auto decoded_secrets = tls::decode<GroupSecrets>(plain_secrets);
  // Wiped before the decode result is looked at, so the plaintext is cleared on failure as well.
  secure_wipe(plain_secrets.data(), plain_secrets.size());
  if (!decoded_secrets) return std::unexpected(decoded_secrets.error());
  OpenedWelcome out;
  out.group_secrets = std::move(*decoded_secrets);
  auto joiner = hash_secret_of(out.group_secrets.joiner_secret);
  // The secret lives on in `joiner` and then in out.joiner_secret; the byte copy in group_secrets
  // is zeroed and must not be read.
  secure_wipe(out.group_secrets.joiner_secret.data(), out.group_secrets.joiner_secret.size());
  if (!joiner) return std::unexpected(invalid_welcome("joiner secret"));
  out.joiner_secret = std::move(*joiner);

  // A Welcome can only name resumption PSKs of a group the joiner is not yet in.
  const GroupState none;
  QV_TRY(const auto resolved, resolve_psks(out.group_secrets.psks, none, psks));
  QV_TRY(out.psk_secret, psk_secret(resolved));
  QV_TRY(const auto welcome_secret, derive_welcome_secret(out.joiner_secret, out.psk_secret));
  QV_TRY(const auto key, welcome_key(welcome_secret));
  auto info_bytes = crypto::aes128_gcm_open(key.key.view(), key.nonce, {}, welcome.encrypted_group_info);
  if (!info_bytes) return std::unexpected(invalid_welcome("GroupInfo non decifrabile"));
  QV_TRY(out.group_info, tls::decode<GroupInfo>(*info_bytes));
  if (out.group_info.group_context.version != kProtocolVersion ||
      out.group_info.group_context.cipher_suite != kCipherSuite) {
    return std::unexpected(invalid_welcome("versione o suite del gruppo"));
  }
  return out;
}

std::expected<void, MlsError> sign_group_info(GroupInfo& info, const SecretKey32& signer_key) {
  QV_TRY(const auto tbs, group_info_tbs(info));
  QV_TRY(const auto signature, sign_with_label(signer_key, as_bytes(kGroupInfoLabel), tbs));
  info.signature = bytes_of(signature);
  return {};
}

std::expected<void, MlsError> verify_group_info(const GroupInfo& info, ByteView signer_key, const HashSecret& joiner_secret,
                                                const HashSecret& psk_secret) {
  QV_TRY(const auto tbs, group_info_tbs(info));
  if (!verify_with_label(signer_key, as_bytes(kGroupInfoLabel), tbs, info.signature)) {
    return std::unexpected(MlsError::of(MlsError::Kind::InvalidSignature));
  }
  // The signature shows who wrote the GroupInfo; the tag shows that its context leads to the same
  // key schedule as the joiner's own secrets. The derived secrets are dropped after the
  // comparison.
  QV_TRY(const auto secrets, derive_epoch_secrets_from_joiner(joiner_secret, psk_secret, info.group_context));
  if (!verify_confirmation_tag(secrets.confirmation_key.view(), info.group_context.confirmed_transcript_hash,
                               info.confirmation_tag)) {
    return std::unexpected(invalid_welcome("confirmation tag"));
  }
  return {};
}

std::expected<MlsGroup, MlsError> MlsGroup::join(const Welcome& welcome, const KeyPackageBundle& bundle,
                                                 const SecretKey32& signature_key, std::optional<RatchetTree> tree,
                                                 const ExternalPsks& psks, GroupConfig config,
                                                 std::optional<std::uint64_t> now) {
  QV_TRY(auto opened, open_welcome(welcome, bundle.key_package, bundle.init_private, psks));
  return join_opened(std::move(opened), bundle, signature_key, std::move(tree), config, now);
}

std::expected<MlsGroup, MlsError> MlsGroup::join_opened(OpenedWelcome opened, const KeyPackageBundle& bundle,
                                                        const SecretKey32& signature_key,
                                                        std::optional<RatchetTree> tree, GroupConfig config,
                                                        std::optional<std::uint64_t> now) {
  const auto& info = opened.group_info;
  const auto& joiner = opened.joiner_secret;
  const auto& psk = opened.psk_secret;
  auto& secrets = opened.group_secrets;
  GroupState state;
  state.config = config;
  state.signature_key = signature_key;

  // A tree in the GroupInfo wins over the one passed in, which is a fallback for inviters that
  // send it separately.
  if (const auto* ext = find_extension(info.extensions, extension_type::kRatchetTree)) {
    QV_TRY(auto nodes, tls::decode<RatchetTree>(ext->extension_data));
    tree = std::move(nodes);
  }
  if (!tree) return std::unexpected(invalid_welcome("manca l'albero"));
  QV_TRY(state.tree, PublicTree::from_wire(std::move(*tree)));
  // Ties the tree to the context. The signer's key is taken from this tree, so the tree has to be
  // settled before verify_group_info can run.
  if (!std::ranges::equal(state.tree.tree_hash(), info.group_context.tree_hash)) {
    return std::unexpected(invalid_welcome("tree hash diverso dal contesto"));
  }
  QV_TRY_VOID(state.tree.verify_parent_hashes());
  QV_TRY_VOID(state.tree.verify_leaf_signatures(info.group_context.group_id));
  QV_TRY_VOID(state.tree.verify_unique_keys());
  if (now) QV_TRY_VOID(state.tree.verify_lifetimes(*now));
  const auto* signer = state.tree.leaf(info.signer);
  if (!signer) return std::unexpected(invalid_welcome("firmatario fuori dall'albero"));
  QV_TRY_VOID(verify_group_info(info, signer->signature_key, joiner, psk));

  std::optional<std::uint32_t> own;
  for (std::uint32_t i = 0; i < state.tree.leaf_count(); ++i) {
    const auto* leaf = state.tree.leaf(i);
    if (leaf && *leaf == bundle.key_package.leaf_node) own = i;
  }
  if (!own) return std::unexpected(invalid_welcome("il KeyPackage non e' nell'albero"));
  state.keys.own_leaf = *own;
  state.keys.keys[tree::node_of_leaf(*own)] = bundle.encryption_private;
  // Present when the inviting commit had a path. It belongs to the lowest node above both us and
  // the inviter, and the private keys from that node upwards follow from it.
  if (secrets.path_secret) {
    auto path_secret = hash_secret_of(secrets.path_secret->path_secret);
    secure_wipe(secrets.path_secret->path_secret.data(), secrets.path_secret->path_secret.size());
    if (!path_secret) return std::unexpected(invalid_welcome("path secret"));
    const auto node = common_ancestor(*own, info.signer, state.tree.leaf_count());
    QV_TRY_VOID(absorb_path_secret(state.tree, state.keys, info.signer, node, std::move(*path_secret)));
  }
  QV_TRY_VOID(state.keys.check_against(state.tree));

  state.context = info.group_context;
  QV_TRY(state.secrets, derive_epoch_secrets_from_joiner(joiner, psk, state.context));
  state.interim_transcript_hash = interim_transcript_hash(state.context.confirmed_transcript_hash, info.confirmation_tag);
  state.secret_tree = SecretTree(state.secrets.encryption_secret, state.tree.leaf_count(), state.config.limits);
  state.resumption_psks[state.context.epoch] = state.secrets.resumption_psk;
  return MlsGroup(std::move(state));
}

std::vector<Member> MlsGroup::members() const {
  std::vector<Member> out;
  for (std::uint32_t i = 0; i < state_.tree.leaf_count(); ++i) {
    if (const auto* leaf = state_.tree.leaf(i)) out.push_back({i, leaf});
  }
  return out;
}

std::expected<SecretBytes, MlsError> MlsGroup::export_secret(ByteView label, ByteView context, std::uint16_t length) const {
  return qv::mls::export_secret(state_.secrets.exporter_secret, label, context, length);
}

// Prepares a commit without entering the new epoch: state_ keeps its epoch until merge gets the
// returned StagedCommit. The commit holds just the proposals passed in, inline; those cached by
// process are not picked up.
std::expected<CommitResult, MlsError> MlsGroup::commit(std::vector<Proposal> proposals, std::optional<std::uint64_t> now,
                                                       RandomSource& random) {
  if (inactive_) return std::unexpected(MlsError::of(MlsError::Kind::UseAfterEviction));
  const auto& current = state_;
  const auto self = current.keys.own_leaf;
  GroupState next = current;
  std::vector<SentProposal> sent;
  for (const auto& p : proposals) sent.push_back({&p, self});
  QV_TRY(const auto applied, apply_proposals(next, sent, self, now));
  // A commit of Adds alone can go without a path. PSK proposals get one here although
  // apply_proposals does not demand it, so a receiver accepts both forms.
  const bool with_path = applied.path_required || !applied.removed.empty() || !applied.updated.empty() ||
                         std::any_of(proposals.begin(), proposals.end(), [](const auto& p) { return type_of(p) != ProposalType::Add; });

  HashSecret commit_secret;
  std::optional<UpdatePath> path;
  std::optional<PreparedPath> prepared;
  if (with_path) {
    QV_TRY(auto ready, prepare_update_path(next.tree, self, *next.tree.leaf(self), next.signature_key,
                                           next.context.group_id, random));
    // Taken after prepare_update_path has put the new keys in the tree, since the tree hash must
    // cover them; receivers compute the same bytes in stage and decrypt with them.
    const auto provisional = provisional_context(next);
    QV_TRY(const auto encoded, tls::encode(provisional));
    // Added leaves are left out of the encryption; their path secret travels in the Welcome
    // instead.
    QV_TRY(path, encrypt_update_path(next.tree, ready, encoded, applied.added, random, *jobs_));
    commit_secret = ready.commit_secret;
    next.keys = ready.keys;
    prepared = std::move(ready);
  }
  // With no lookup function given, an external PSK ends in an error here, and resumption PSKs are
  // looked up in the epoch being left.
  QV_TRY(const auto resolved, resolve_psks(applied.psks, current, {}));
  QV_TRY(const auto psk, psk_secret(resolved));

  Commit commit;
  for (const auto& p : proposals) commit.proposals.push_back(InlineProposal{p});
  commit.path = path;
  FramedContent framed{current.context.group_id, current.context.epoch, MemberSender{self}, next_authenticated_data_,
                       CommitContent{commit}};
  QV_TRY(auto content, sign_content(current.config.handshake, std::move(framed), current.context, current.signature_key));
  // Zeros hold the field for now: the real tag needs the new epoch's key, which needs the
  // confirmed hash computed next. hashes.interim therefore goes unused here, and the interim hash
  // is redone once the tag exists.
  content.auth.confirmation_tag = Bytes(kHashSize, 0);
  QV_TRY(const auto hashes, next_transcript_hashes(current.interim_transcript_hash, content));
  next.context = provisional_context(next);
  next.context.confirmed_transcript_hash = bytes_of(hashes.confirmed);
  QV_TRY_VOID(enter_epoch(next, current.secrets.init_secret, commit_secret, psk));
  const auto tag = confirmation_tag(next.secrets.confirmation_key.view(), hashes.confirmed);
  content.auth.confirmation_tag = bytes_of(tag);
  next.interim_transcript_hash = interim_transcript_hash(hashes.confirmed, tag);

  CommitResult out;
  if (current.config.handshake == WireFormat::PrivateMessage) {
    // Sealing uses the live secret tree of state_, not a copy, so a generation spent on a commit
    // stays spent even if the commit is not merged.
    QV_TRY(auto sealed, encrypt_private_message(content, state_.secret_tree, current.secrets.sender_data_secret.view(),
                                                current.config.padding_size, random));
    out.commit.message = std::move(sealed);
  } else {
    QV_TRY(auto message, make_public_message(content, current.context, current.secrets.membership_key.view()));
    out.commit.message = std::move(message);
  }

  if (!applied.added.empty()) {
    GroupInfo info;
    info.group_context = next.context;
    QV_TRY(auto tree_bytes, tls::encode(next.tree.to_wire()));
    info.extensions.push_back({extension_type::kRatchetTree, std::move(tree_bytes)});
    info.confirmation_tag = bytes_of(tag);
    info.signer = self;
    QV_TRY_VOID(sign_group_info(info, next.signature_key));
    QV_TRY(const auto info_bytes, tls::encode(info));
    QV_TRY(const auto key, welcome_key(next.secrets.welcome_secret));
    Welcome welcome;
    welcome.cipher_suite = kCipherSuite;
    // Sealed before the loop because each entry below is encrypted with these bytes as context.
    welcome.encrypted_group_info = crypto::aes128_gcm_seal(key.key.view(), key.nonce, {}, info_bytes);
    // The leaves of the Adds, in the order of their proposals.
    std::vector<const KeyPackage*> added_packages;
    for (const auto& p : proposals) {
      if (const auto* add = std::get_if<Add>(&p)) added_packages.push_back(&add->key_package);
    }
    for (std::size_t n = 0; n < applied.added.size(); ++n) {
      const auto leaf = applied.added[n];
      const auto& kp = *added_packages[n];
      GroupSecrets secrets;
      secrets.joiner_secret = bytes_of(next.secrets.joiner_secret.view());
      if (prepared) {
        // Finds the secret of the lowest path node shared with the new leaf. With four leaves,
        // committer 0 and newcomer 3, node 1 is passed over since its copath child covers leaf 1,
        // and the root matches since its copath child covers leaves 2 and 3. Higher nodes' secrets
        // follow from the one sent.
        for (std::size_t i = 0; i < prepared->filtered_path.size(); ++i) {
          const auto x = prepared->filtered_path[i];
          if (in_subtree(next.tree.copath_child(x, self), leaf)) {
            secrets.path_secret = PathSecret{bytes_of(prepared->path_secrets[i].view())};
            break;
          }
        }
      }
      secrets.psks = applied.psks;
      QV_TRY(const auto plain, tls::encode_secret(secrets));
      secure_wipe(secrets.joiner_secret.data(), secrets.joiner_secret.size());
      if (secrets.path_secret) secure_wipe(secrets.path_secret->path_secret.data(), secrets.path_secret->path_secret.size());
      QV_TRY(auto sealed, encrypt_with_label(kp.init_key, as_bytes(kWelcomeLabel), welcome.encrypted_group_info, plain, random));
      QV_TRY(const auto kp_bytes, tls::encode(kp));
      QV_TRY(const auto ref, make_key_package_ref(kp_bytes));
      welcome.secrets.push_back({bytes_of(ref), std::move(sealed)});
    }
    out.welcome = MlsMessage{kProtocolVersion, std::move(welcome)};
  }

  out.staged.committer = self;
  if (const auto* leaf = next.tree.leaf(self)) out.staged.committer_leaf = *leaf;
  for (const auto& p : proposals) out.staged.proposals.push_back({self, p});
  out.staged.authenticated_data = next_authenticated_data_;
  out.staged.added = applied.added;
  out.staged.removed = applied.removed;
  out.staged.updated = applied.updated;
  if (with_path) out.staged.updated.push_back(self);
  out.staged.extensions_changed = applied.extensions_changed;
  out.staged.next = std::move(next);
  // Cleared on success only, so a failed commit keeps the data for a retry.
  next_authenticated_data_.clear();
  return out;
}

// An empty list still yields a commit, which then just refreshes our keys as update_own_leaf does;
// the same goes for remove_members.
std::expected<CommitResult, MlsError> MlsGroup::add_members(std::span<const KeyPackage> key_packages,
                                                            std::optional<std::uint64_t> now, RandomSource& random) {
  std::vector<Proposal> proposals;
  for (const auto& kp : key_packages) proposals.push_back(Add{kp});
  return commit(std::move(proposals), now, random);
}

std::expected<CommitResult, MlsError> MlsGroup::remove_members(std::span<const std::uint32_t> leaves, RandomSource& random) {
  std::vector<Proposal> proposals;
  for (const auto leaf : leaves) proposals.push_back(Remove{leaf});
  return commit(std::move(proposals), std::nullopt, random);
}

std::expected<CommitResult, MlsError> MlsGroup::update_own_leaf(RandomSource& random) {
  return commit({}, std::nullopt, random);
}

// The list given replaces the whole set, so extensions to be kept must be included.
std::expected<CommitResult, MlsError> MlsGroup::set_extensions(std::vector<Extension> extensions, RandomSource& random) {
  std::vector<Proposal> proposals;
  proposals.push_back(GroupContextExtensions{std::move(extensions)});
  return commit(std::move(proposals), std::nullopt, random);
}

// Moves the group to the staged epoch. After our own removal it sets inactive_, and from then on
// commit, merge, process and encrypt_application refuse to work.
std::expected<void, MlsError> MlsGroup::merge(StagedCommit staged) {
  if (inactive_) return std::unexpected(MlsError::of(MlsError::Kind::UseAfterEviction));
  if (staged.self_removed) {
    inactive_ = true;
    return {};
  }
  if (!staged.next) return std::unexpected(invalid_commit("commit senza stato successivo"));
  // At epoch 7 only a successor at 8 is taken. Of two commits staged from epoch 7, merging one
  // shuts out the other, since the group then expects 9.
  if (staged.next->context.group_id != state_.context.group_id || staged.next->context.epoch != state_.context.epoch + 1) {
    return std::unexpected(MlsError::of(MlsError::Kind::WrongEpoch));
  }
  state_ = std::move(*staged.next);
  return {};
}

std::expected<MlsMessage, MlsError> MlsGroup::encrypt_application(ByteView data, ByteView authenticated_data,
                                                                  RandomSource& random) {
  if (inactive_) return std::unexpected(MlsError::of(MlsError::Kind::UseAfterEviction));
  // The stored authenticated data is used when the argument is empty, and cleared after success in
  // both cases.
  FramedContent framed{state_.context.group_id, state_.context.epoch, MemberSender{state_.keys.own_leaf},
                       authenticated_data.empty() ? next_authenticated_data_ : bytes_of(authenticated_data),
                       ApplicationContent{bytes_of(data)}};
  QV_TRY(const auto content, sign_content(WireFormat::PrivateMessage, std::move(framed), state_.context, state_.signature_key));
  QV_TRY(auto sealed, encrypt_private_message(content, state_.secret_tree, state_.secrets.sender_data_secret.view(),
                                              state_.config.padding_size, random));
  next_authenticated_data_.clear();
  return MlsMessage{kProtocolVersion, std::move(sealed)};
}

// Decrypts or unwraps a message and returns it once its signature holds. The sender is looked up
// in the tree, and its key there, not one from the message, verifies the signature.
std::expected<AuthenticatedContent, MlsError> MlsGroup::open(const MlsMessage& message) {
  AuthenticatedContent content;
  if (const auto* pub = std::get_if<PublicMessage>(&message.message)) {
    if (state_.config.private_only) return std::unexpected(MlsError::of(MlsError::Kind::UnsupportedWireFormat));
    QV_TRY(content, open_public_message(*pub, state_.context, state_.secrets.membership_key.view()));
  } else if (const auto* priv = std::get_if<PrivateMessage>(&message.message)) {
    QV_TRY(content, decrypt_private_message(*priv, state_.secret_tree, state_.secrets.sender_data_secret.view(), state_.context));
  } else {
    return std::unexpected(MlsError::of(MlsError::Kind::UnsupportedWireFormat));
  }
  const auto* sender = std::get_if<MemberSender>(&content.content.sender);
  if (!sender) return std::unexpected(MlsError::of(MlsError::Kind::InvalidSender));
  const auto* leaf = state_.tree.leaf(sender->leaf_index);
  if (!leaf) return std::unexpected(MlsError::of(MlsError::Kind::InvalidSender));
  QV_TRY_VOID(verify_content(content, state_.context, leaf->signature_key));
  return content;
}

std::expected<Processed, MlsError> MlsGroup::process(const MlsMessage& message, const ExternalPsks& psks) {
  if (inactive_) return std::unexpected(MlsError::of(MlsError::Kind::UseAfterEviction));
  QV_TRY(const auto content, open(message));
  const auto sender = std::get<MemberSender>(content.content.sender).leaf_index;
  if (const auto* app = std::get_if<ApplicationContent>(&content.content.content)) {
    return ApplicationMessage{sender, app->application_data, content.content.authenticated_data};
  }
  if (const auto* proposal = std::get_if<ProposalContent>(&content.content.content)) {
    QV_TRY_VOID(check_leaf_indexes(proposal->proposal, sender, state_.tree));
    QV_TRY(const auto encoded, tls::encode(content));
    QV_TRY(const auto reference, make_proposal_ref(encoded));
    state_.proposals.push_back({reference, proposal->proposal, sender});
    return ProposalReceived{reference, sender, proposal->proposal};
  }
  // Our own commit comes back from commit as a StagedCommit already, and its path holds nothing
  // encrypted to us.
  if (sender == state_.keys.own_leaf) return std::unexpected(MlsError::of(MlsError::Kind::InvalidSender));
  QV_TRY(auto staged, stage(content, psks));
  return staged;
}

std::expected<StagedCommit, MlsError> MlsGroup::stage(const AuthenticatedContent& content, const ExternalPsks& psks) {
  const auto& current = state_;
  const auto committer = std::get<MemberSender>(content.content.sender).leaf_index;
  const auto& commit = std::get<CommitContent>(content.content.content).commit;
  std::vector<SentProposal> sent;
  for (const auto& item : commit.proposals) {
    if (const auto* inline_proposal = std::get_if<InlineProposal>(&item)) {
      // An inline proposal has the committer as sender, and a committer may not update itself by
      // proposal; its path does that.
      if (type_of(inline_proposal->proposal) == ProposalType::Update) {
        return std::unexpected(invalid_commit("Update in linea nel commit"));
      }
      sent.push_back({&inline_proposal->proposal, committer});
      continue;
    }
    const auto& reference = std::get<ProposalReference>(item).reference;
    auto cached = std::find_if(current.proposals.begin(), current.proposals.end(),
                               [&](const auto& c) { return std::ranges::equal(c.reference, reference); });
    if (cached == current.proposals.end()) return std::unexpected(invalid_commit("proposta non ricevuta"));
    // Points into state_.proposals rather than the copy in `next`, whose list enter_epoch clears.
    sent.push_back({&cached->proposal, cached->sender});
  }

  GroupState next = current;
  // No time is passed, so KeyPackage lifetimes are not checked on this side and the outcome does
  // not hinge on each member's clock.
  QV_TRY(const auto applied, apply_proposals(next, sent, committer, std::nullopt));
  StagedCommit out;
  out.committer = committer;
  // Until its path, if any, is merged: the leaf it signed with.
  if (const auto* leaf = current.tree.leaf(committer)) out.committer_leaf = *leaf;
  for (const auto& p : sent) out.proposals.push_back({p.sender, *p.proposal});
  out.authenticated_data = content.content.authenticated_data;
  out.added = applied.added;
  out.removed = applied.removed;
  out.updated = applied.updated;
  out.extensions_changed = applied.extensions_changed;
  if (applied.path_required && !commit.path) return std::unexpected(invalid_commit("manca l'UpdatePath"));
  const auto self = current.keys.own_leaf;
  // A removed member gets no secret for the new epoch, so the work stops here with `next` empty;
  // merge reads self_removed before it looks for `next`.
  if (std::find(applied.removed.begin(), applied.removed.end(), self) != applied.removed.end()) {
    out.self_removed = true;
    return out;
  }
  next.keys.forget_stale(next.tree);

  HashSecret commit_secret;
  if (commit.path) {
    // Order matters: the merge puts the new public keys in the tree, the provisional context then
    // hashes that tree, and decryption needs the encoded result as its context.
    QV_TRY_VOID(merge_update_path(next.tree, committer, *commit.path, current.context.group_id));
    // Run again because the path has brought in keys that apply_proposals had not seen.
    QV_TRY_VOID(next.tree.verify_unique_keys());
    const auto provisional = provisional_context(next);
    QV_TRY(const auto encoded, tls::encode(provisional));
    QV_TRY(const auto decrypted, decrypt_update_path(next.tree, next.keys, committer, *commit.path, encoded, applied.added));
    commit_secret = decrypted.commit_secret;
    out.updated.push_back(committer);
  }
  if (const auto* leaf = next.tree.leaf(committer)) out.committer_leaf = *leaf;
  QV_TRY(const auto resolved, resolve_psks(applied.psks, current, psks));
  QV_TRY(const auto psk, psk_secret(resolved));
  if (!content.auth.confirmation_tag) return std::unexpected(invalid_commit("manca il confirmation tag"));
  // The received content already carries the real tag, so hashes.interim can be used below as it
  // is, unlike in commit.
  QV_TRY(const auto hashes, next_transcript_hashes(current.interim_transcript_hash, content));
  next.context = provisional_context(next);
  next.context.confirmed_transcript_hash = bytes_of(hashes.confirmed);
  QV_TRY_VOID(enter_epoch(next, current.secrets.init_secret, commit_secret, psk));
  // Proves that we derived the same epoch as the committer. On a mismatch `next` is discarded and
  // the group stays where it was.
  if (!verify_confirmation_tag(next.secrets.confirmation_key.view(), hashes.confirmed, *content.auth.confirmation_tag)) {
    return std::unexpected(invalid_commit("confirmation tag"));
  }
  next.interim_transcript_hash = hashes.interim;
  out.next = std::move(next);
  return out;
}

}  // namespace qv::mls
