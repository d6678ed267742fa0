#include "qv/mls/protection.hpp"

#include "qv/mls/crypto.hpp"

namespace qv::mls {
namespace {

bool sender_signs_with_context(const Sender& sender) {
  return std::holds_alternative<MemberSender>(sender) || std::holds_alternative<NewMemberCommitSender>(sender);
}

// FramedContentTBS: what the signature covers.
void write_tbs(tls::Writer& w, WireFormat wire_format, const FramedContent& content, const GroupContext& context) {
  w.u16(kProtocolVersion);
  tls::write(w, wire_format);
  tls::write(w, content);
  if (sender_signs_with_context(content.sender)) tls::write(w, context);
}

std::expected<Bytes, MlsError> tbs_bytes(WireFormat wire_format, const FramedContent& content,
                                         const GroupContext& context) {
  tls::Writer w;
  write_tbs(w, wire_format, content, context);
  return w.finish();
}

// AuthenticatedContentTBM: what the membership tag covers.
std::expected<Digest32, MlsError> membership_tag(const AuthenticatedContent& content, const GroupContext& context,
                                                 ByteView membership_key) {
  tls::Writer w;
  write_tbs(w, content.wire_format, content.content, context);
  write_auth(w, content.auth, content_type(content.content.content));
  QV_TRY(auto tbm, w.finish());
  return mac(membership_key, tbm);
}

}  // namespace

std::expected<AuthenticatedContent, MlsError> sign_content(WireFormat wire_format, FramedContent content,
                                                           const GroupContext& context,
                                                           const SecretKey32& signature_key) {
  if (wire_format == WireFormat::PublicMessage && content_type(content.content) == ContentType::Application) {
    return std::unexpected(MlsError::of(MlsError::Kind::ApplicationNotPrivate));
  }
  QV_TRY(auto tbs, tbs_bytes(wire_format, content, context));
  const auto signature = sign_with_label(signature_key, as_bytes("FramedContentTBS"), tbs);
  AuthenticatedContent out;
  out.wire_format = wire_format;
  out.content = std::move(content);
  out.auth.signature.assign(signature.begin(), signature.end());
  return out;
}

std::expected<void, MlsError> verify_content(const AuthenticatedContent& content, const GroupContext& context,
                                             ByteView signature_public_key) {
  QV_TRY(auto tbs, tbs_bytes(content.wire_format, content.content, context));
  if (!verify_with_label(signature_public_key, as_bytes("FramedContentTBS"), tbs, content.auth.signature)) {
    return std::unexpected(MlsError::of(MlsError::Kind::InvalidSignature));
  }
  return {};
}

std::expected<PublicMessage, MlsError> make_public_message(AuthenticatedContent content,
                                                           const GroupContext& context, ByteView membership_key) {
  if (content.wire_format != WireFormat::PublicMessage) {
    return std::unexpected(MlsError::of(MlsError::Kind::UnsupportedWireFormat));
  }
  if (content_type(content.content.content) == ContentType::Application) {
    return std::unexpected(MlsError::of(MlsError::Kind::ApplicationNotPrivate));
  }
  PublicMessage out;
  if (std::holds_alternative<MemberSender>(content.content.sender)) {
    QV_TRY(auto tag, membership_tag(content, context, membership_key));
    out.membership_tag = Bytes(tag.begin(), tag.end());
  }
  out.content = std::move(content.content);
  out.auth = std::move(content.auth);
  return out;
}

std::expected<AuthenticatedContent, MlsError> open_public_message(const PublicMessage& message,
                                                                  const GroupContext& context,
                                                                  ByteView membership_key) {
  if (message.content.group_id != context.group_id) return std::unexpected(MlsError::of(MlsError::Kind::WrongGroup));
  if (message.content.epoch != context.epoch) return std::unexpected(MlsError::of(MlsError::Kind::WrongEpoch));
  if (content_type(message.content.content) == ContentType::Application) {
    return std::unexpected(MlsError::of(MlsError::Kind::ApplicationNotPrivate));
  }
  AuthenticatedContent out{WireFormat::PublicMessage, message.content, message.auth};
  if (message.membership_tag) {
    QV_TRY(auto expected, membership_tag(out, context, membership_key));
    if (!equal_ct(expected, *message.membership_tag)) {
      return std::unexpected(MlsError::of(MlsError::Kind::InvalidMembershipTag));
    }
  }
  return out;
}

}  // namespace qv::mls
