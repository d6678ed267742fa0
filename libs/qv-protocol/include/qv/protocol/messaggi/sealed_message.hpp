/*
 * Holds the full one-to-one row and a four-member cut of it, each with its own table of JSON keys.
 * The cut can be parsed from the same stored text to find attachment references without building
 * the rest of the row. The two are linked only by equal key names and member types, so a change to
 * one of those keys has to be made in both tables, and in the group row's table where it has the
 * key.
 */
#pragma once
// A stored one-to-one message row, and the view of it that only looks at what holds
// attachments.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "qv/protocol/messaggi/a_vista.hpp"
#include "qv/protocol/messaggi/allegato.hpp"
#include "qv/protocol/messaggi/message_body.hpp"
#include "qv/protocol/messaggi/riga_di_sistema.hpp"

namespace qv::protocol {

struct SealedMessage {
  std::string peer;
  std::string body;
  std::string uid;
  bool edited = false;
  std::optional<std::string> reply_to;
  std::vector<std::string> archive_recipients;
  std::optional<AttachmentRef> attachment;
  bool deleted = false;
  std::optional<AnteprimaLink> anteprima;
  bool forwarded = false;
  std::optional<MessageBody> speciale;
  std::optional<RigaDiSistema> sistema;
  std::optional<AVista> a_vista;
  std::optional<AttachmentRef> a_vista_rif;
  std::vector<std::string> a_vista_aperte;
  std::optional<ATempo> a_tempo;

  bool operator==(const SealedMessage&) const = default;
};

// Read from a one-to-one or a group row alike; every other member is skipped unread. The
// view-once reference counts like any other: an unopened view-once blob is still named.
struct SealedMessageAttachments {
  // A reference may sit in more than one of these at once, so a caller collecting blobs has to
  // look at all four and not stop at the first.
  std::optional<AttachmentRef> attachment;
  std::optional<AttachmentRef> a_vista_rif;
  std::optional<MessageBody> speciale;
  std::optional<AnteprimaLink> anteprima;

  bool operator==(const SealedMessageAttachments&) const = default;
};

}  // namespace qv::protocol

namespace qv::protocol::json {

template <>
struct Record<SealedMessage> {
  using S = SealedMessage;
  static constexpr std::string_view expecting = "struct SealedMessage";
  // Only peer and body are required. `sistema` is converted by SistemaTollerante in place of the
  // member type's usual codec, so its accepted input is decided there. The last four keys are left
  // out when empty.
  static constexpr auto fields = Fields{
      field("peer", &S::peer),
      field("body", &S::body),
      field("uid", &S::uid, defaulted),
      field("edited", &S::edited, defaulted),
      field("reply_to", &S::reply_to, defaulted),
      field("archive_recipients", &S::archive_recipients, defaulted),
      field("attachment", &S::attachment, defaulted),
      field("deleted", &S::deleted, defaulted),
      field("anteprima", &S::anteprima, defaulted),
      field("forwarded", &S::forwarded, defaulted),
      field("speciale", &S::speciale, defaulted),
      field("sistema", &S::sistema, defaulted, with<SistemaTollerante>),
      field("a_vista", &S::a_vista, defaulted, omit_empty),
      field("a_vista_rif", &S::a_vista_rif, defaulted, omit_empty),
      field("a_vista_aperte", &S::a_vista_aperte, defaulted, omit_empty),
      field("a_tempo", &S::a_tempo, defaulted, omit_empty),
  };
};

template <>
struct Codec<SealedMessage> : DeclaredCodec<SealedMessage> {};
extern template struct DeclaredCodec<SealedMessage>;

template <>
struct Record<SealedMessageAttachments> {
  using S = SealedMessageAttachments;
  static constexpr std::string_view expecting = "struct SealedMessageAttachments";
  // All four are defaulted because a row may lack them: a group row has no "anteprima" key, for
  // instance. The price is that a key renamed in a row's table but not here raises no error; the
  // reference just reads as absent.
  static constexpr auto fields = Fields{
      field("attachment", &S::attachment, defaulted),
      field("a_vista_rif", &S::a_vista_rif, defaulted),
      field("speciale", &S::speciale, defaulted),
      field("anteprima", &S::anteprima, defaulted),
  };
};

}  // namespace qv::protocol::json
