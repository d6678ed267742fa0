#pragma once
// Texts that stand in for a message the receiving client cannot show, written by the sender:
// a detailed one that travels encrypted and a generic one that travels in clear.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/protocol/messaggi/allegato.hpp"
#include "qv/protocol/messaggi/message_body.hpp"

namespace qv::protocol {

std::optional<std::string> fallback_text_for_body(const MessageBody& body);
std::optional<std::string> generic_fallback_text(const MessageBody& body);
std::optional<std::string> inner_body_text(const MessageBody& body);
std::string body_preview_text(const MessageBody& body);

// `utc_offset_min` is the sender's local offset, when it gave one.
std::optional<std::string> expiring_file_text(const AttachmentRef& attachment, std::optional<std::int16_t> utc_offset_min,
                                              bool group);
std::string view_once_text(bool video, std::uint32_t count, bool group);
// Central European time by the European rule when no offset is given.
std::string local_time_text(std::uint64_t time_ms, std::optional<std::int16_t> offset_min);
std::string size_text(std::uint64_t bytes);
std::string duration_text(std::uint32_t ms);
bool mime_is_video(std::string_view mime);

// Readers that look through forwards, agents' wrappers and sync copies to the body inside.
std::optional<std::string> body_reply_to(const MessageBody& body);
const AttachmentRef* body_attachment_ref(const MessageBody& body);
// The mentions of a text that cover a non-empty slice on character boundaries.
std::vector<const Menzione*> valid_mentions(const MessageBody& body);
std::string_view story_kind_text(TipoStoria kind);

}  // namespace qv::protocol
