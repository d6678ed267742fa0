#pragma once
// One member's view of an MLS group: its tree, its keys and the secrets of its epoch, with
// the operations that move it from epoch to epoch. A commit is first staged, as a whole next
// state, and only merged when the caller decides; nothing changes before that.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/random.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/mls/error.hpp"
#include "qv/mls/framing.hpp"
#include "qv/mls/group.hpp"
#include "qv/mls/job_runner.hpp"
#include "qv/mls/key_package.hpp"
#include "qv/mls/key_schedule.hpp"
#include "qv/mls/psk.hpp"
#include "qv/mls/ratchet_tree.hpp"
#include "qv/mls/secret_tree.hpp"
#include "qv/mls/storage.hpp"
#include "qv/mls/treekem.hpp"

namespace qv::mls {

struct GroupConfig {
  // How this member sends its commits.
  WireFormat handshake = WireFormat::PublicMessage;
  // Refuses every PublicMessage, so that nothing of the group travels in the clear.
  bool private_only = false;
  std::size_t padding_size = 0;
  // A stored state is outside input: a damaged size must not make one message ask for terabytes.
  static constexpr std::size_t kMaxPaddingSize = 1 << 16;
  SecretTreeLimits limits;
  // How many past epochs' resumption PSKs are kept.
  std::uint32_t resumption_psks_kept = 4;
};

// The external PSKs a member knows, by id.
using ExternalPsks = std::function<std::optional<SecretBytes>(ByteView psk_id)>;

struct CachedProposal {
  Digest32 reference{};
  Proposal proposal;
  std::uint32_t sender = 0;
};

// A proposal's sender and the leaf it names, if any, lie inside the tree: an index past the
// leaf count would alias another leaf once doubled into a node index.
[[nodiscard]] std::expected<void, MlsError> check_leaf_indexes(const Proposal& proposal, std::uint32_t sender, const PublicTree& tree);

struct GroupState {
  GroupContext context;
  PublicTree tree;
  PrivateTree keys;
  SecretKey32 signature_key;
  EpochSecrets secrets;
  SecretTree secret_tree{HashSecret{}, 1};
  Digest32 interim_transcript_hash{};
  std::vector<CachedProposal> proposals;
  std::map<std::uint64_t, HashSecret> resumption_psks;
  GroupConfig config;
};

struct Member {
  std::uint32_t leaf_index = 0;
  const LeafNode* leaf = nullptr;
};

struct StagedProposal {
  std::uint32_t sender = 0;
  Proposal proposal;
  bool operator==(const StagedProposal&) const = default;
};

// What a commit does, for the caller to look at before merging it.
struct StagedCommit {
  std::uint32_t committer = 0;
  // The committer's leaf as the commit leaves it.
  std::optional<LeafNode> committer_leaf;
  // Every proposal the commit applies, inline or by reference, in its order.
  std::vector<StagedProposal> proposals;
  Bytes authenticated_data;
  std::vector<std::uint32_t> added;
  std::vector<std::uint32_t> removed;
  // Leaves replaced by Update proposals, and the committer's own when it sent a path.
  std::vector<std::uint32_t> updated;
  bool extensions_changed = false;
  // This member is among the removed: the group is over for it and nothing is staged; merging
  // leaves the group inactive.
  bool self_removed = false;
  std::optional<GroupState> next;
};

struct ApplicationMessage {
  std::uint32_t sender = 0;
  Bytes data;
  Bytes authenticated_data;
};

struct ProposalReceived {
  Digest32 reference{};
  std::uint32_t sender = 0;
  Proposal proposal;
};

using Processed = std::variant<ApplicationMessage, ProposalReceived, StagedCommit>;

struct CommitResult {
  MlsMessage commit;
  std::optional<MlsMessage> welcome;
  StagedCommit staged;
};

// KeyPackages kept with their private keys until a Welcome uses them, by reference.
[[nodiscard]] std::expected<Digest32, MlsError> store_key_package(Storage& storage, const KeyPackageBundle& bundle);
[[nodiscard]] std::expected<std::optional<KeyPackageBundle>, MlsError> load_key_package(const Storage& storage, ByteView reference);
void forget_key_package(Storage& storage, ByteView reference);

// What a Welcome holds for one KeyPackage, opened but not yet checked against a tree.
struct OpenedWelcome {
  GroupSecrets group_secrets;
  HashSecret joiner_secret;
  HashSecret psk_secret;
  GroupInfo group_info;
};

[[nodiscard]] std::expected<OpenedWelcome, MlsError> open_welcome(const Welcome& welcome, const KeyPackage& key_package,
                                                    ByteView init_private, const ExternalPsks& psks = {});
// Over the GroupInfo as it stands, its signer being the holder of `signer_key`.
[[nodiscard]] std::expected<void, MlsError> sign_group_info(GroupInfo& info, const SecretKey32& signer_key);
// The signer's signature and the confirmation tag of the epoch the joiner secret opens.
[[nodiscard]] std::expected<void, MlsError> verify_group_info(const GroupInfo& info, ByteView signer_key,
                                                const HashSecret& joiner_secret, const HashSecret& psk_secret);

struct JoinedWelcome;

class MlsGroup {
 public:
  explicit MlsGroup(GroupState state) : state_(std::move(state)) {}

  // A group of one: this member at leaf 0, epoch 0, its leaf made as a KeyPackage's would
  // be with `leaf`. An empty group id is replaced by 16 random bytes.
  [[nodiscard]] static std::expected<MlsGroup, MlsError> create(Bytes group_id, const Credential& credential,
                                                  const SecretKey32& signature_key,
                                                  std::vector<Extension> extensions,
                                                  const KeyPackageOptions& leaf = {}, GroupConfig config = {},
                                                  RandomSource& random = system_random());
  // `tree` when the Welcome's GroupInfo carries no ratchet_tree extension; `now` (Unix
  // seconds) checks the lifetimes of the leaves that still come from their KeyPackages.
  [[nodiscard]] static std::expected<MlsGroup, MlsError> join(const Welcome& welcome, const KeyPackageBundle& bundle,
                                                const SecretKey32& signature_key,
                                                std::optional<RatchetTree> tree = std::nullopt,
                                                const ExternalPsks& psks = {}, GroupConfig config = {},
                                                std::optional<std::uint64_t> now = std::nullopt);

  // Writes the whole state under the group's keys.
  [[nodiscard]] std::expected<void, MlsError> save(Storage& storage) const;
  [[nodiscard]] static std::expected<MlsGroup, MlsError> load(const Storage& storage, ByteView group_id);
  static void forget(Storage& storage, ByteView group_id) { storage.erase_group(group_id); }
  // Joins with the KeyPackage of the storage that the Welcome names, which is then dropped
  // from it unless it is a last-resort one.
  [[nodiscard]] static std::expected<MlsGroup, MlsError> join_from_storage(Storage& storage, const Welcome& welcome,
                                                             const SecretKey32& signature_key,
                                                             std::optional<RatchetTree> tree = std::nullopt,
                                                             const ExternalPsks& psks = {}, GroupConfig config = {},
                                                             std::optional<std::uint64_t> now = std::nullopt);

  // The same join, leaving the KeyPackage stored: the caller consumes it (unless it is a
  // last-resort one) once it has kept the group, so that a refused join costs no KeyPackage.
  [[nodiscard]] static std::expected<JoinedWelcome, MlsError> join_keeping_key_package(
      const Storage& storage, const Welcome& welcome, const SecretKey32& signature_key,
      std::optional<RatchetTree> tree = std::nullopt, const ExternalPsks& psks = {}, GroupConfig config = {},
      std::optional<std::uint64_t> now = std::nullopt);

  const GroupState& state() const { return state_; }
  ByteView group_id() const { return state_.context.group_id; }
  std::uint64_t epoch() const { return state_.context.epoch; }
  std::uint32_t own_leaf() const { return state_.keys.own_leaf; }
  // A commit took this member out: its state stays at the epoch before, and processing,
  // encrypting, committing and merging fail with UseAfterEviction.
  bool inactive() const { return inactive_; }
  std::vector<Member> members() const;
  const std::vector<Extension>& extensions() const { return state_.context.extensions; }
  ByteView epoch_authenticator() const { return state_.secrets.epoch_authenticator.view(); }
  [[nodiscard]] std::expected<SecretBytes, MlsError> export_secret(ByteView label, ByteView context, std::uint16_t length) const;

  // Commits of this member, with a path unless every proposal is an Add. `now` (Unix
  // seconds) checks the lifetimes of added KeyPackages.
  [[nodiscard]] std::expected<CommitResult, MlsError> commit(std::vector<Proposal> proposals, std::optional<std::uint64_t> now,
                                               RandomSource& random = system_random());
  [[nodiscard]] std::expected<CommitResult, MlsError> add_members(std::span<const KeyPackage> key_packages,
                                                    std::optional<std::uint64_t> now,
                                                    RandomSource& random = system_random());
  [[nodiscard]] std::expected<CommitResult, MlsError> remove_members(std::span<const std::uint32_t> leaves,
                                                       RandomSource& random = system_random());
  // A new encryption key for this member's leaf and its path.
  [[nodiscard]] std::expected<CommitResult, MlsError> update_own_leaf(RandomSource& random = system_random());
  [[nodiscard]] std::expected<CommitResult, MlsError> set_extensions(std::vector<Extension> extensions,
                                                       RandomSource& random = system_random());

  // The authenticated data of this member's next message, commit or application message, when
  // that one is given none of its own; it is used once.
  void set_next_authenticated_data(Bytes data) { next_authenticated_data_ = std::move(data); }

  // Where this member's commits run their seals to the copath; one by one unless given
  // threads. The runner must outlive its use here.
  void use_jobs(JobRunner& jobs) { jobs_ = &jobs; }
  JobRunner& jobs() const { return *jobs_; }

  // Forgets the proposals received for a commit still to come.
  void clear_proposals() { state_.proposals.clear(); }

  // Takes the next state of a commit, this member's own or one received.
  [[nodiscard]] std::expected<void, MlsError> merge(StagedCommit staged);

  [[nodiscard]] std::expected<MlsMessage, MlsError> encrypt_application(ByteView data, ByteView authenticated_data = {},
                                                          RandomSource& random = system_random());
  // A commit is staged, not merged; a proposal is kept for the commit that refers to it.
  [[nodiscard]] std::expected<Processed, MlsError> process(const MlsMessage& message, const ExternalPsks& psks = {});

 private:
  [[nodiscard]] static std::expected<MlsGroup, MlsError> join_opened(OpenedWelcome opened, const KeyPackageBundle& bundle,
                                                       const SecretKey32& signature_key,
                                                       std::optional<RatchetTree> tree, GroupConfig config,
                                                       std::optional<std::uint64_t> now);
  [[nodiscard]] std::expected<AuthenticatedContent, MlsError> open(const MlsMessage& message);
  [[nodiscard]] std::expected<StagedCommit, MlsError> stage(const AuthenticatedContent& content, const ExternalPsks& psks);

  GroupState state_;
  bool inactive_ = false;
  Bytes next_authenticated_data_;
  JobRunner* jobs_ = &sequential_jobs();
};

struct JoinedWelcome {
  MlsGroup group;
  // The reference of the KeyPackage the Welcome used.
  Digest32 key_package{};
  bool last_resort = false;
  // The leaf that signed the Welcome's GroupInfo: the member whose commit added this one.
  std::uint32_t inviter = 0;
};

}  // namespace qv::mls
