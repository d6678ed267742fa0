#pragma once
// A body judged by its kind, as both the send and the receive see it: which kinds write a
// message row, which wake the recipient, which never leave for the socket, and the parts a row
// derives from the body (its structured part, its link preview).

#include <optional>
#include <string>

#include "qv/protocol/messaggi/message_body.hpp"

namespace qv::client {

// The body a row shows, through `inoltrato`, `da_un_agente` and `sync`, however nested.
const protocol::MessageBody& shown_body(const protocol::MessageBody& body);

// `text`, `attachment`, `posizione`, `contatto` and `sticker`, judged on the shown body: only
// these write a row.
bool is_content_kind(const protocol::MessageBody& body);
// A `typing` body at any depth of the three wrappers.
bool is_typing(const protocol::MessageBody& body);
// `storia`, `storia_ritirata`, `storia_vista` and `storie_propie`, as the body itself.
bool is_story_kind(const protocol::MessageBody& body);
// Kinds that no copy to the user's own devices follows.
bool has_no_own_copy(const protocol::MessageBody& body);

// The body itself is a call proposal.
bool is_urgent(const protocol::MessageBody& body);
// Judged through `sync` alone: forwarded and agent bodies always wake.
bool wakes_recipient(const protocol::MessageBody& body);
// Anything but text, attachment, location, contact card or sticker, through forwarding, agent
// and copy wrappers.
bool is_control_body(const protocol::MessageBody& body);

// What a send decides from its body, worked out once and carried with the send.
struct GenereDellInvio {
  bool contenuto = false;
  bool battitura = false;
  bool storia = false;
  bool copia_ai_miei = true;
  // The body itself is a call signal; `urgente` when it is the proposal.
  bool chiamata = false;
  bool urgente = false;
  bool sveglia = true;
};
GenereDellInvio genere_dell_invio(const protocol::MessageBody& body);

// A sticker, judged on the shown body, whose image is declared as something a sticker never
// is: not PNG, JPEG, GIF or WebP, or a voice note. Such a body is never kept.
bool is_sticker_of_another_type(const protocol::MessageBody& body);

// Forwarded, looking through agents' wrappers and sync copies.
bool is_forwarded(const protocol::MessageBody& body);
// A text, inside any sync copies, that carries a call record.
bool is_call_text(const protocol::MessageBody& body);
// The structured part a row keeps beside its text.
std::optional<protocol::MessageBody> message_speciale(const protocol::MessageBody& body);
// The link preview a text row keeps, when it stands up to the preview rules.
std::optional<protocol::AnteprimaLink> body_link_preview(const protocol::MessageBody& body);

}  // namespace qv::client
