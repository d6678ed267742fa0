/*
 * Accepts as attachment ids only 1 to kMaxAttachmentIdBytes ASCII letters, digits, underscores or
 * hyphens.
 */
#include "qv/protocol/messaggi/allegato.hpp"

#include <algorithm>

namespace qv::protocol {

bool is_attachment_id(std::string_view id) {
  if (id.empty() || id.size() > kMaxAttachmentIdBytes) return false;
  return std::ranges::all_of(id, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

// The view points at this reference's id and must not outlive it.
std::optional<std::string_view> AttachmentRef::checked_id() const {
  if (!is_attachment_id(id)) return std::nullopt;
  return std::string_view(id);
}

}  // namespace qv::protocol
