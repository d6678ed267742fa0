/*
 * Carries a group from one epoch to the next. Proposals, inline or by reference, gather in a
 * Commit, whose optional UpdatePath brings fresh keys; the resulting GroupContext feeds the key
 * schedule and goes, signed, into a GroupInfo. A Welcome hands that GroupInfo to joiners, with a
 * sealed GroupSecrets for each. Much of this is hashed or signed in encoded form, so reordering
 * the fields in QV_TLS_FIELDS breaks agreement with other members.
 */
#pragma once
// Group-side structures: the group context, proposals, commits, GroupInfo and Welcome, in
// their TLS form.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "qv/crypto/bytes.hpp"
#include "qv/mls/crypto.hpp"
#include "qv/mls/leaf.hpp"
#include "qv/mls/tls.hpp"

namespace qv::mls {

// Its encoding is a key schedule input: members that differ in one byte here derive different
// epoch secrets.
struct GroupContext {
  std::uint16_t version = kProtocolVersion;
  std::uint16_t cipher_suite = kCipherSuite;
  Bytes group_id;
  std::uint64_t epoch = 0;
  Bytes tree_hash;
  Bytes confirmed_transcript_hash;
  std::vector<Extension> extensions;
  QV_TLS_FIELDS(version, cipher_suite, group_id, epoch, tree_hash, confirmed_transcript_hash, extensions)
  bool operator==(const GroupContext&) const = default;
};

struct ExternalPsk {
  static constexpr std::uint8_t kTag = 1;
  Bytes psk_id;
  QV_TLS_FIELDS(psk_id)
  bool operator==(const ExternalPsk&) const = default;
};

struct ResumptionPsk {
  static constexpr std::uint8_t kTag = 2;
  std::uint8_t usage = 0;
  Bytes psk_group_id;
  std::uint64_t psk_epoch = 0;
  QV_TLS_FIELDS(usage, psk_group_id, psk_epoch)
  bool operator==(const ResumptionPsk&) const = default;
};

struct PreSharedKeyId {
  std::variant<ExternalPsk, ResumptionPsk> psk;
  // Fresh for each use, so one PSK used twice still contributes differently.
  Bytes psk_nonce;
  QV_TLS_FIELDS(psk, psk_nonce)
  bool operator==(const PreSharedKeyId&) const = default;
};

// The number is written, not the variant's index: Add is alternative 0 of Proposal but goes out as
// 1.
enum class ProposalType : std::uint16_t {
  Add = 1,
  Update = 2,
  Remove = 3,
  PreSharedKey = 4,
  ReInit = 5,
  ExternalInit = 6,
  GroupContextExtensions = 7,
};

struct Add {
  static constexpr ProposalType kTag = ProposalType::Add;
  KeyPackage key_package;
  QV_TLS_FIELDS(key_package)
  bool operator==(const Add&) const = default;
};

struct Update {
  static constexpr ProposalType kTag = ProposalType::Update;
  LeafNode leaf_node;
  QV_TLS_FIELDS(leaf_node)
  bool operator==(const Update&) const = default;
};

struct Remove {
  static constexpr ProposalType kTag = ProposalType::Remove;
  std::uint32_t removed = 0;
  QV_TLS_FIELDS(removed)
  bool operator==(const Remove&) const = default;
};

struct PreSharedKey {
  static constexpr ProposalType kTag = ProposalType::PreSharedKey;
  PreSharedKeyId psk;
  QV_TLS_FIELDS(psk)
  bool operator==(const PreSharedKey&) const = default;
};

struct ReInit {
  static constexpr ProposalType kTag = ProposalType::ReInit;
  Bytes group_id;
  std::uint16_t version = 0;
  std::uint16_t cipher_suite = 0;
  std::vector<Extension> extensions;
  QV_TLS_FIELDS(group_id, version, cipher_suite, extensions)
  bool operator==(const ReInit&) const = default;
};

struct ExternalInit {
  static constexpr ProposalType kTag = ProposalType::ExternalInit;
  Bytes kem_output;
  QV_TLS_FIELDS(kem_output)
  bool operator==(const ExternalInit&) const = default;
};

// Replaces the whole list: an extension left out here is dropped from the group.
struct GroupContextExtensions {
  static constexpr ProposalType kTag = ProposalType::GroupContextExtensions;
  std::vector<Extension> extensions;
  QV_TLS_FIELDS(extensions)
  bool operator==(const GroupContextExtensions&) const = default;
};

using Proposal = std::variant<Add, Update, Remove, PreSharedKey, ReInit, ExternalInit, GroupContextExtensions>;

// An inline Remove of leaf 5 is 01, 0003, 00000005: this tag, the proposal type, then the index.
struct InlineProposal {
  static constexpr std::uint8_t kTag = 1;
  Proposal proposal;
  QV_TLS_FIELDS(proposal)
  bool operator==(const InlineProposal&) const = default;
};

struct ProposalReference {
  static constexpr std::uint8_t kTag = 2;
  // Made by make_proposal_ref over the AuthenticatedContent, so it binds sender and signature as
  // well as the proposal.
  Bytes reference;
  QV_TLS_FIELDS(reference)
  bool operator==(const ProposalReference&) const = default;
};

using ProposalOrRef = std::variant<InlineProposal, ProposalReference>;

struct HpkeCiphertext {
  Bytes kem_output;
  Bytes ciphertext;
  QV_TLS_FIELDS(kem_output, ciphertext)
  bool operator==(const HpkeCiphertext&) const = default;
};

struct UpdatePathNode {
  Bytes encryption_key;
  // One per node in the resolution of the copath child, in that order; a receiver finds its own by
  // position. Sealing a 32-byte path secret gives 48 bytes with the 16-byte tag.
  std::vector<HpkeCiphertext> encrypted_path_secret;
  QV_TLS_FIELDS(encryption_key, encrypted_path_secret)
  bool operator==(const UpdatePathNode&) const = default;
};

struct UpdatePath {
  LeafNode leaf_node;
  std::vector<UpdatePathNode> nodes;
  QV_TLS_FIELDS(leaf_node, nodes)
  bool operator==(const UpdatePath&) const = default;
};

struct Commit {
  std::vector<ProposalOrRef> proposals;
  // May be absent when the proposals are all of kinds that need no path, such as Add; an empty
  // proposal list needs one.
  std::optional<UpdatePath> path;
  QV_TLS_FIELDS(proposals, path)
  bool operator==(const Commit&) const = default;
};

struct GroupInfo {
  static constexpr WireFormat kTag = WireFormat::GroupInfo;
  GroupContext group_context;
  std::vector<Extension> extensions;
  Bytes confirmation_tag;
  // A leaf index: the joiner needs the ratchet tree to find the key that checks the signature.
  std::uint32_t signer = 0;
  Bytes signature;
  QV_TLS_FIELDS(group_context, extensions, confirmation_tag, signer, signature)
  bool operator==(const GroupInfo&) const = default;
};

struct PathSecret {
  Bytes path_secret;
  QV_TLS_FIELDS(path_secret)
  bool operator==(const PathSecret&) const = default;
};

struct GroupSecrets {
  Bytes joiner_secret;
  // The secret of the lowest node shared by committer and joiner, from which the joiner derives
  // those above; absent when the commit had no path.
  std::optional<PathSecret> path_secret;
  std::vector<PreSharedKeyId> psks;
  QV_TLS_FIELDS(joiner_secret, path_secret, psks)
  bool operator==(const GroupSecrets&) const = default;
};

struct EncryptedGroupSecrets {
  Bytes new_member;
  HpkeCiphertext encrypted_group_secrets;
  QV_TLS_FIELDS(new_member, encrypted_group_secrets)
  bool operator==(const EncryptedGroupSecrets&) const = default;
};

// Opened in steps: find the entry whose new_member matches one's own KeyPackage reference, unseal
// it with the init private key, get the welcome secret from joiner_secret and the PSKs, then
// decrypt encrypted_group_info.
struct Welcome {
  static constexpr WireFormat kTag = WireFormat::Welcome;
  std::uint16_t cipher_suite = 0;
  std::vector<EncryptedGroupSecrets> secrets;
  Bytes encrypted_group_info;
  QV_TLS_FIELDS(cipher_suite, secrets, encrypted_group_info)
  bool operator==(const Welcome&) const = default;
};

}  // namespace qv::mls
