/*
 * Answers questions about a message body: whether it is content, urgent, forwarded or a call, and
 * what of it a row must keep. Bodies nest, since sync, forwarding and agent wrappers each hold
 * another body, so each answer depends on how many layers it looks through. Some helpers strip one
 * kind of wrapper, shown_body strips all that protocol::wrapped_body knows, and other tests read
 * the outermost body as it stands.
 */
#include "qv/client/messaggi/corpi.hpp"

#include <algorithm>
#include <array>

#include "qv/protocol/comune/capabilities.hpp"
#include "qv/protocol/messaggi/generi_di_corpo.hpp"
#include "qv/regole/link/anteprima.hpp"
#include "qv/regole/testo/caratteri.hpp"

namespace qv::client {

namespace {

using B = protocol::MessageBody;

bool is_call_proposal(const B& body) {
  const auto* c = std::get_if<B::Chiamata>(&body.value);
  return c && c->passo == protocol::SegnaleChiamata::Proposta;
}

// The pointer leads into the argument and lives no longer than it does; a body without a sync
// wrapper comes back as itself.
const B* through_sync(const B& body) {
  const B* b = &body;
  while (const auto* s = std::get_if<B::Sync>(&b->value)) b = &*s->inner;
  return b;
}

// Strips forwarding and agent wrappers in any order and depth, but stops at a sync wrapper.
const B* through_forwarding(const B& body) {
  const B* b = &body;
  for (;;) {
    if (const auto* f = std::get_if<B::Inoltrato>(&b->value)) {
      b = &*f->inner;
    } else if (const auto* a = std::get_if<B::DaUnAgente>(&b->value)) {
      b = &*a->inner;
    } else {
      return b;
    }
  }
}

}  // namespace

const B& shown_body(const B& body) {
  const B* b = &body;
  while (const B* inner = protocol::wrapped_body(*b)) b = inner;
  return *b;
}

bool is_content_kind(const B& body) { return protocol::genere_del_corpo(shown_body(body)).contenuto; }

// A voice attachment counts as another type whatever its mime says. The mime is trimmed and
// lowercased first, so " IMAGE/PNG " still matches "image/png".
bool is_sticker_of_another_type(const B& body) {
  const auto* sticker = std::get_if<B::Sticker>(&shown_body(body).value);
  if (!sticker) return false;
  static constexpr std::array<std::string_view, 4> kImmaginiDegliSticker{"image/png", "image/jpeg", "image/gif",
                                                                          "image/webp"};
  const auto mime = regole::ascii_lower(regole::trim_white_space(sticker->attachment.mime));
  return sticker->attachment.voice || std::ranges::find(kImmaginiDegliSticker, mime) == kImmaginiDegliSticker.end();
}

bool is_typing(const B& body) { return std::holds_alternative<B::Typing>(shown_body(body).value); }

bool is_story_kind(const B& body) { return protocol::genere_del_corpo(body).storia; }

bool has_no_own_copy(const B& body) { return !protocol::genere_del_corpo(body).copia_ai_miei; }

bool is_urgent(const B& body) { return is_call_proposal(body); }

// Looks through sync wrappers, unlike is_urgent: a call proposal inside a sync wakes the recipient
// yet is not urgent. Of the call steps only the proposal wakes.
bool wakes_recipient(const B& body) {
  const B& b = *through_sync(body);
  if (std::holds_alternative<B::Chiamata>(b.value)) return is_call_proposal(b);
  return protocol::genere_del_corpo(b).sveglia;
}

// Content and typing are judged on the shown body, story and own copy on the outer one, so a
// wrapper's own kind decides the latter two.
GenereDellInvio genere_dell_invio(const B& body) {
  const B& shown = shown_body(body);
  const auto& own = protocol::genere_del_corpo(body);
  return GenereDellInvio{protocol::genere_del_corpo(shown).contenuto,
                         std::holds_alternative<B::Typing>(shown.value),
                         own.storia,
                         own.copia_ai_miei,
                         std::holds_alternative<B::Chiamata>(body.value),
                         is_call_proposal(body),
                         wakes_recipient(body)};
}

bool is_control_body(const B& body) { return !is_content_kind(body); }

// True if a forwarding wrapper sits at any depth under agent or sync layers, as in a sync holding
// an agent's body that holds a forwarded one.
bool is_forwarded(const B& body) {
  const B* b = &body;
  for (;;) {
    if (std::holds_alternative<B::Inoltrato>(b->value)) return true;
    if (const auto* a = std::get_if<B::DaUnAgente>(&b->value)) {
      b = &*a->inner;
    } else if (const auto* s = std::get_if<B::Sync>(&b->value)) {
      b = &*s->inner;
    } else {
      return false;
    }
  }
}

bool is_call_text(const B& body) {
  const auto* t = std::get_if<B::Text>(&through_sync(body)->value);
  return t && t->chiamata;
}

// Returns the body a row must keep whole because its preview text could not rebuild it. Call texts
// are tested first, since the mentions branch below clears the call field.
std::optional<B> message_speciale(const B& body) {
  if (is_call_text(body)) return *through_sync(body);
  const B& shown = shown_body(body);
  if (std::holds_alternative<B::Posizione>(shown.value) || std::holds_alternative<B::Contatto>(shown.value) ||
      std::holds_alternative<B::Sticker>(shown.value)) {
    return shown;
  }
  if (const auto* t = std::get_if<B::Text>(&shown.value); t && !t->menzioni.empty()) {
    B::Text copy = *t;
    // A text gets here with a call field only from under a wrapper other than sync, and the copy
    // must not pass for a call of this chat.
    copy.chiamata.reset();
    return B{std::move(copy)};
  }
  return std::nullopt;
}

std::optional<protocol::AnteprimaLink> body_link_preview(const B& body) {
  const auto* t = std::get_if<B::Text>(&through_forwarding(body)->value);
  if (!t || !t->anteprima) return std::nullopt;
  const auto& a = *t->anteprima;
  std::optional<regole::CarriedPreview::Picture> foto;
  if (a.immagine) foto = regole::CarriedPreview::Picture{a.immagine->mime, a.immagine->size};
  // The carried preview is checked against the message's own text; a refusal drops the preview and
  // leaves the message. Title and description are then taken from the checked result, and the
  // picture goes if the check did not keep it.
  auto kept = regole::check_received_preview({a.url, a.titolo, a.descrizione, std::move(foto)}, t->text);
  if (!kept) return std::nullopt;
  protocol::AnteprimaLink out = a;
  out.titolo = std::move(kept->titolo);
  out.descrizione = std::move(kept->descrizione);
  if (!kept->immagine) out.immagine.reset();
  return out;
}

}  // namespace qv::client
