/*
 * Builds a message in layers: a FramedContent says who sends what to which group and epoch,
 * FramedContentAuthData proves it, and AuthenticatedContent joins the two with the wire format. It
 * then travels readable, as a PublicMessage, or sealed, as a PrivateMessage, inside an MlsMessage.
 * The order in QV_TLS_FIELDS is the order on the wire. Structs whose layout depends on their own
 * content declare tls_write and tls_read instead, and have to read the content before its
 * authentication.
 */
#pragma once
// Message framing: the content every handshake and application message carries, its
// authentication, and the MLSMessage envelope, in their TLS form.

#include <array>
#include <cstdint>
#include <optional>
#include <variant>

#include "qv/crypto/bytes.hpp"
#include "qv/mls/group.hpp"
#include "qv/mls/leaf.hpp"
#include "qv/mls/tls.hpp"
#include "qv/mls/wire_format.hpp"

namespace qv::mls {

// The index counts leaves, not the nodes of a RatchetTree, where leaf 3 is at position 6.
struct MemberSender {
  static constexpr SenderType kTag = SenderType::Member;
  std::uint32_t leaf_index = 0;
  QV_TLS_FIELDS(leaf_index)
  bool operator==(const MemberSender&) const = default;
};

// sender_index is a position in the group's external_senders extension, not in the tree.
struct ExternalSender {
  static constexpr SenderType kTag = SenderType::External;
  std::uint32_t sender_index = 0;
  QV_TLS_FIELDS(sender_index)
  bool operator==(const ExternalSender&) const = default;
};

// No index, since the sender has no leaf yet; its signature key comes from the KeyPackage in the
// Add it proposes.
struct NewMemberProposalSender {
  static constexpr SenderType kTag = SenderType::NewMemberProposal;
  QV_TLS_FIELDS()
  bool operator==(const NewMemberProposalSender&) const = default;
};

// The signature key comes from the leaf node in the commit's own path.
struct NewMemberCommitSender {
  static constexpr SenderType kTag = SenderType::NewMemberCommit;
  QV_TLS_FIELDS()
  bool operator==(const NewMemberCommitSender&) const = default;
};

using Sender = std::variant<MemberSender, ExternalSender, NewMemberProposalSender, NewMemberCommitSender>;

struct ApplicationContent {
  static constexpr ContentType kTag = ContentType::Application;
  Bytes application_data;
  QV_TLS_FIELDS(application_data)
  bool operator==(const ApplicationContent&) const = default;
};

struct ProposalContent {
  static constexpr ContentType kTag = ContentType::Proposal;
  Proposal proposal;
  QV_TLS_FIELDS(proposal)
  bool operator==(const ProposalContent&) const = default;
};

struct CommitContent {
  static constexpr ContentType kTag = ContentType::Commit;
  Commit commit;
  QV_TLS_FIELDS(commit)
  bool operator==(const CommitContent&) const = default;
};

using Content = std::variant<ApplicationContent, ProposalContent, CommitContent>;

ContentType content_type(const Content& content);

struct FramedContent {
  Bytes group_id;
  std::uint64_t epoch = 0;
  Sender sender;
  Bytes authenticated_data;
  Content content;
  QV_TLS_FIELDS(group_id, epoch, sender, authenticated_data, content)
  bool operator==(const FramedContent&) const = default;
};

// The confirmation tag is there exactly when the content is a commit; the structs that hold
// it write and read it knowing their content type.
struct FramedContentAuthData {
  Bytes signature;
  // No presence byte marks it on the wire, unlike Commit::path, so its absence must follow from
  // the content type.
  std::optional<Bytes> confirmation_tag;
  bool operator==(const FramedContentAuthData&) const = default;
};

void write_auth(tls::Writer& w, const FramedContentAuthData& auth, ContentType type);
[[nodiscard]] std::expected<FramedContentAuthData, MlsError> read_auth(tls::Reader& r, ContentType type);

struct AuthenticatedContent {
  // Part of what is signed, so a signature made for a PublicMessage does not verify for a
  // PrivateMessage.
  WireFormat wire_format = WireFormat::PublicMessage;
  FramedContent content;
  FramedContentAuthData auth;

  void tls_write(tls::Writer& w) const;
  [[nodiscard]] static std::expected<AuthenticatedContent, MlsError> tls_read(tls::Reader& r);
  bool operator==(const AuthenticatedContent&) const = default;
};

// The membership tag is there exactly when the sender is a member.
struct PublicMessage {
  static constexpr WireFormat kTag = WireFormat::PublicMessage;
  FramedContent content;
  FramedContentAuthData auth;
  std::optional<Bytes> membership_tag;

  void tls_write(tls::Writer& w) const;
  [[nodiscard]] static std::expected<PublicMessage, MlsError> tls_read(tls::Reader& r);
  bool operator==(const PublicMessage&) const = default;
};

// Group, epoch and content type stay readable because the receiver needs them to pick the keys
// before it can decrypt; the sender is hidden in encrypted_sender_data.
struct PrivateMessage {
  static constexpr WireFormat kTag = WireFormat::PrivateMessage;
  Bytes group_id;
  std::uint64_t epoch = 0;
  ContentType content_type = ContentType::Application;
  Bytes authenticated_data;
  Bytes encrypted_sender_data;
  Bytes ciphertext;
  QV_TLS_FIELDS(group_id, epoch, content_type, authenticated_data, encrypted_sender_data, ciphertext)
  bool operator==(const PrivateMessage&) const = default;
};

// Opened first, since leaf and generation select the key and nonce for the ciphertext. reuse_guard
// is XORed into the nonce's first four bytes. The encoding is a fixed 12 bytes, 4 + 4 + 4.
struct SenderData {
  std::uint32_t leaf_index = 0;
  std::uint32_t generation = 0;
  std::array<std::uint8_t, 4> reuse_guard{};
  QV_TLS_FIELDS(leaf_index, generation, reuse_guard)
  bool operator==(const SenderData&) const = default;
};

struct MlsMessage {
  std::uint16_t version = kProtocolVersion;
  std::variant<PublicMessage, PrivateMessage, Welcome, GroupInfo, KeyPackage> message;
  QV_TLS_FIELDS(version, message)
  bool operator==(const MlsMessage&) const = default;
};

// Decodes a whole MLSMessage of protocol version 1.0.
[[nodiscard]] std::expected<MlsMessage, MlsError> decode_mls_message(ByteView bytes);

}  // namespace qv::mls
