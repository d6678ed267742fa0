/*
 * Sorts message bodies by kind for the code that sends them. Some predicates look through wrappers
 * to the innermost body, while others judge the outer body alone, so the same content can get
 * different answers when wrapped.
 */
#include "qv/client/invio/corpi.hpp"

#include "qv/protocol/comune/capabilities.hpp"

namespace qv::client {

namespace {

using B = protocol::MessageBody;

template <class... K>
bool is_one_of(const B& body) {
  return (std::holds_alternative<K>(body.value) || ...);
}

bool is_call_proposal(const B& body) {
  const auto* c = std::get_if<B::Chiamata>(&body.value);
  return c && c->passo == protocol::SegnaleChiamata::Proposta;
}

}  // namespace

// The result refers into the argument, which must outlive it.
const B& shown_body(const B& body) {
  const B* b = &body;
  while (const B* inner = protocol::wrapped_body(*b)) b = inner;
  return *b;
}

bool is_content_kind(const B& body) {
  return is_one_of<B::Text, B::Attachment, B::Posizione, B::Contatto, B::Sticker>(shown_body(body));
}

bool is_typing(const B& body) { return std::holds_alternative<B::Typing>(shown_body(body).value); }

bool is_story_kind(const B& body) { return is_one_of<B::Storia, B::StoriaRitirata, B::StoriaVista, B::StoriePropie>(body); }

// Looks at the outer body only: a Typing inside a wrapper is not matched here, though is_typing
// finds it.
bool has_no_own_copy(const B& body) {
  return is_one_of<B::FotoDaRinnovare, B::FileDiretto, B::Storia, B::StoriaRitirata, B::StoriaVista, B::StoriePropie,
                   B::Visione, B::Typing>(body);
}

bool is_urgent(const B& body) { return is_call_proposal(body); }

// Unwraps Sync layers only. Of the calls just a proposal wakes; a kind missing from the list below
// wakes, so a new silent kind must be added there.
bool wakes_recipient(const B& body) {
  const B* b = &body;
  while (const auto* s = std::get_if<B::Sync>(&b->value)) b = &*s->inner;
  if (const auto* c = std::get_if<B::Chiamata>(&b->value)) return c->passo == protocol::SegnaleChiamata::Proposta;
  return !is_one_of<B::Reaction, B::StatoConversazione, B::NienteSchermate, B::SchermataFatta, B::Ritirato, B::Pausa,
                    B::Visione, B::Sfondo, B::FotoDaRinnovare, B::FileDiretto, B::StoriaRitirata, B::StoriaVista,
                    B::Receipt, B::Typing>(*b);
}

}  // namespace qv::client
