/*
 * Converts between message bodies and stored rows, and handles two per-conversation settings, the
 * expiry timer and acceptance. message_row_of_body flattens a body into columns, and
 * body_for_resend builds a body back from them.
 */
#include "qv/client/messaggi/righe.hpp"

#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/messaggi/corpi.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/uno_a_uno/fallback.hpp"
#include "qv/store/contatti/impostazioni_conversazione.hpp"

namespace qv::client {

namespace {

using B = protocol::MessageBody;

}  // namespace

std::string fresh_uuid_text() { return Uuid::random().text(); }

store::NewMessage message_row_of_body(const protocol::IdentityAddress& peer, const B& body, std::string_view uid,
                                      const std::optional<protocol::AttachmentRef>& attachment) {
  store::NewMessage m;
  m.peer = peer;
  m.body = protocol::body_preview_text(body);
  m.uid = std::string(uid);
  m.reply_to = protocol::body_reply_to(body);
  m.attachment = attachment;
  m.anteprima = body_link_preview(body);
  m.speciale = message_speciale(body);
  m.forwarded = is_forwarded(body);
  return m;
}

// The special body wins because the plain columns cannot express it. An attachment that is merely
// the preview's picture, recognised by its equal id, yields a text with its preview and not an
// attachment body.
B body_for_resend(const protocol::SealedMessage& m) {
  B body;
  if (m.speciale) {
    body = *m.speciale;
  } else if (!m.attachment || (m.anteprima && m.anteprima->immagine && m.anteprima->immagine->id == m.attachment->id)) {
    body = B{B::Text{m.body, m.reply_to, m.anteprima, {}, std::nullopt}};
  } else {
    body = B{B::Attachment{m.body, *m.attachment, m.reply_to}};
  }
  // The stored parts hold no forwarding wrapper, only the flag, so it is put back here.
  if (m.forwarded) return B{B::Inoltrato{std::move(body)}};
  return body;
}

std::expected<std::optional<std::uint64_t>, ClientError> message_expiry(store::Store& store,
                                                                        const protocol::IdentityAddress& peer,
                                                                        std::uint64_t at_ms) {
  auto seconds = store::conversation_timer_get(store, peer);
  if (!seconds) return std::unexpected(client_error_from_store(seconds.error()));
  // Zero seconds means no timer, hence no expiry. Otherwise a 30 s timer on a message at 1000 ms
  // gives 31000.
  if (*seconds == 0) return std::optional<std::uint64_t>{};
  return at_ms + std::uint64_t{*seconds} * 1000;
}

std::expected<void, ClientError> accept_conversation(Engine& engine, const protocol::IdentityAddress& peer) {
  store::ConversationPatch patch;
  patch.accetta = true;
  auto store = engine.store.lock();
  // One clock reading serves both as the patch's time and as the current time, so the two cannot
  // differ.
  const auto now_ms = engine.orologio->unix_ms();
  patch.at_ms = now_ms;
  if (auto ok = store::conversation_state_patch(*store, peer, patch, now_ms); !ok) {
    return std::unexpected(client_error_from_store(ok.error()));
  }
  return {};
}

}  // namespace qv::client
