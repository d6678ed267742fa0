#pragma once
// How a send treats a body by its kind: which kinds write a message row, which honour the
// device selector, which wake the recipient, and which never leave for the socket.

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

}  // namespace qv::client
