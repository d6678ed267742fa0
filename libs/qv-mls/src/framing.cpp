/*
 * Encodes and decodes the authentication data of framed content and the messages built around it.
 * The confirmation tag and the membership tag have no presence marker on the wire: the content
 * type decides the first and the sender the second, so the content has to be read before either.
 * The writers refuse a tag that breaks these rules, since a reader would take the bytes that
 * follow for something else.
 */
#include "qv/mls/framing.hpp"

namespace qv::mls {

// The type comes from the kTag of the alternative held, so it can't disagree with the content.
ContentType content_type(const Content& content) {
  return std::visit([](const auto& c) { return std::decay_t<decltype(c)>::kTag; }, content);
}

void write_auth(tls::Writer& w, const FramedContentAuthData& auth, ContentType type) {
  w.vector(auth.signature);
  const bool wants_tag = type == ContentType::Commit;
  if (wants_tag != auth.confirmation_tag.has_value()) {
    // The function returns nothing, so a mismatch in either direction, a commit without a tag or
    // another content with one, is recorded in the writer.
    w.fail(MlsError::encode("confirmation tag presente solo nei commit"));
    return;
  }
  if (auth.confirmation_tag) w.vector(*auth.confirmation_tag);
}

std::expected<FramedContentAuthData, MlsError> read_auth(tls::Reader& r, ContentType type) {
  FramedContentAuthData auth;
  QV_TRY_VOID(tls::read(r, auth.signature));
  if (type == ContentType::Commit) {
    Bytes tag;
    QV_TRY_VOID(tls::read(r, tag));
    auth.confirmation_tag = std::move(tag);
  }
  return auth;
}

// Unlike in PublicMessage, the wire format is part of these bytes, so the same content framed in
// two formats encodes differently.
void AuthenticatedContent::tls_write(tls::Writer& w) const {
  tls::write(w, wire_format);
  tls::write(w, content);
  write_auth(w, auth, content_type(content.content));
}

std::expected<AuthenticatedContent, MlsError> AuthenticatedContent::tls_read(tls::Reader& r) {
  AuthenticatedContent out;
  QV_TRY_VOID(tls::read(r, out.wire_format));
  QV_TRY_VOID(tls::read(r, out.content));
  QV_TRY(out.auth, read_auth(r, content_type(out.content.content)));
  return out;
}

void PublicMessage::tls_write(tls::Writer& w) const {
  tls::write(w, content);
  write_auth(w, auth, content_type(content.content));
  const bool wants_tag = std::holds_alternative<MemberSender>(content.sender);
  if (wants_tag != membership_tag.has_value()) {
    w.fail(MlsError::encode("membership tag presente solo per i membri"));
    return;
  }
  if (membership_tag) w.vector(*membership_tag);
}

std::expected<PublicMessage, MlsError> PublicMessage::tls_read(tls::Reader& r) {
  PublicMessage out;
  QV_TRY_VOID(tls::read(r, out.content));
  QV_TRY(out.auth, read_auth(r, content_type(out.content.content)));
  if (std::holds_alternative<MemberSender>(out.content.sender)) {
    Bytes tag;
    QV_TRY_VOID(tls::read(r, tag));
    out.membership_tag = std::move(tag);
  }
  return out;
}

std::expected<MlsMessage, MlsError> decode_mls_message(ByteView bytes) {
  QV_TRY(auto message, tls::decode<MlsMessage>(bytes));
  // The version is compared once the whole message has parsed; callers only ever receive messages
  // of kProtocolVersion.
  if (message.version != kProtocolVersion) {
    return std::unexpected(MlsError::decode(fmt::format("versione {} del protocollo", message.version)));
  }
  return message;
}

}  // namespace qv::mls
