#include "qv/store/messaggi/lapidi.hpp"

#include "qv/protocol/comune/testo_unicode.hpp"

namespace qv::store {

namespace {

// What both tombstones drop: the user's text, attachments, view-once and timer parts, the reply
// and the structured body.
template <typename Message>
void blank_content(Message& m) {
  m.body.clear();
  m.attachment.reset();
  m.a_vista_rif.reset();
  m.a_vista.reset();
  m.a_tempo.reset();
  m.reply_to.reset();
  m.speciale.reset();
  m.a_vista_aperte.clear();
  m.deleted = true;
}

}  // namespace

void sealed_message_blank(protocol::SealedMessage& m) {
  blank_content(m);
  m.anteprima.reset();
  m.edited = false;
}

void sealed_group_message_blank(protocol::SealedGroupMessage& m) {
  blank_content(m);
  m.sondaggio.reset();
  m.perche_non_partito.reset();
}

bool body_has_content(std::string_view text, bool other, const std::optional<protocol::MessageBody>& special) {
  if (!protocol::detail::trim_white_space(text).empty()) return true;
  if (other) return true;
  if (!special) return false;
  const protocol::MessageBody* body = &*special;
  while (true) {
    if (auto* f = std::get_if<protocol::MessageBody::Inoltrato>(&body->value)) body = &*f->inner;
    else if (auto* a = std::get_if<protocol::MessageBody::DaUnAgente>(&body->value)) body = &*a->inner;
    else break;
  }
  // The end of a call shows as the call, whatever its text: an empty one must not be dropped.
  if (const auto* testo = std::get_if<protocol::MessageBody::Text>(&body->value)) return testo->chiamata.has_value();
  return true;
}

}  // namespace qv::store
