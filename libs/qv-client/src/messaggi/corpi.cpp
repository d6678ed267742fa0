#include "qv/client/messaggi/corpi.hpp"

#include <algorithm>
#include <cctype>

#include "qv/protocol/comune/capabilities.hpp"

namespace qv::client {

namespace {

using B = protocol::MessageBody;
constexpr std::size_t kUrlMassimo = 2000;
constexpr std::size_t kTitoloMassimo = 200;
constexpr std::size_t kDescrizioneMassima = 400;
constexpr std::uint64_t kImmagineMassima = 524'288;

template <class... K>
bool is_one_of(const B& body) {
  return (std::holds_alternative<K>(body.value) || ...);
}

bool is_call_proposal(const B& body) {
  const auto* c = std::get_if<B::Chiamata>(&body.value);
  return c && c->passo == protocol::SegnaleChiamata::Proposta;
}

const B* through_sync(const B& body) {
  const B* b = &body;
  while (const auto* s = std::get_if<B::Sync>(&b->value)) b = &*s->inner;
  return b;
}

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

// At most `n` characters (UTF-8 code points), never cutting one in two.
std::string cut_chars(const std::string& text, std::size_t n) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && chars++ == n) return text.substr(0, i);
  }
  return text;
}

bool is_word_edge(const std::string& text, std::size_t at) {
  return at >= text.size() || std::isspace(static_cast<unsigned char>(text[at]));
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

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

bool has_no_own_copy(const B& body) {
  return is_one_of<B::FotoDaRinnovare, B::FileDiretto, B::Storia, B::StoriaRitirata, B::StoriaVista, B::StoriePropie,
                   B::Visione, B::Typing>(body);
}

bool is_urgent(const B& body) { return is_call_proposal(body); }

bool wakes_recipient(const B& body) {
  const B* b = &body;
  while (const auto* s = std::get_if<B::Sync>(&b->value)) b = &*s->inner;
  if (const auto* c = std::get_if<B::Chiamata>(&b->value)) return c->passo == protocol::SegnaleChiamata::Proposta;
  return !is_one_of<B::Reaction, B::StatoConversazione, B::NienteSchermate, B::SchermataFatta, B::Ritirato, B::Pausa,
                    B::Visione, B::Sfondo, B::FotoDaRinnovare, B::FileDiretto, B::StoriaRitirata, B::StoriaVista,
                    B::Receipt, B::Typing>(*b);
}

bool is_control_body(const B& body) { return !is_content_kind(body); }

bool url_in_text(const std::string& url, const std::string& text) {
  const auto scheme = url.find("://");
  if (scheme == std::string::npos || scheme == 0 || scheme + 3 >= url.size()) return false;
  if (std::ranges::any_of(url, [](char c) { return std::isspace(static_cast<unsigned char>(c)); })) return false;
  for (auto at = text.find(url); at != std::string::npos; at = text.find(url, at + 1)) {
    if ((at == 0 || is_word_edge(text, at - 1)) && is_word_edge(text, at + url.size())) return true;
  }
  return false;
}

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

std::optional<B> message_speciale(const B& body) {
  if (is_call_text(body)) return *through_sync(body);
  const B& shown = shown_body(body);
  if (std::holds_alternative<B::Posizione>(shown.value) || std::holds_alternative<B::Contatto>(shown.value) ||
      std::holds_alternative<B::Sticker>(shown.value)) {
    return shown;
  }
  if (const auto* t = std::get_if<B::Text>(&shown.value); t && !t->menzioni.empty()) {
    B::Text copy = *t;
    copy.chiamata.reset();
    return B{std::move(copy)};
  }
  return std::nullopt;
}

std::optional<protocol::AnteprimaLink> body_link_preview(const B& body) {
  const auto* t = std::get_if<B::Text>(&through_forwarding(body)->value);
  if (!t || !t->anteprima) return std::nullopt;
  protocol::AnteprimaLink out = *t->anteprima;
  if (out.url.size() > kUrlMassimo || !url_in_text(out.url, t->text)) return std::nullopt;
  out.titolo = cut_chars(out.titolo, kTitoloMassimo);
  if (out.titolo.empty()) return std::nullopt;
  out.descrizione = cut_chars(out.descrizione, kDescrizioneMassima);
  if (out.immagine && (!lower(out.immagine->mime).starts_with("image/") || out.immagine->size > kImmagineMassima)) {
    out.immagine.reset();
  }
  return out;
}

}  // namespace qv::client
