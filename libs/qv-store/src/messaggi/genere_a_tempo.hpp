#pragma once
// The timed-item kind of an attachment, from its media type.

#include <string_view>

#include "qv/protocol/messaggi/a_vista.hpp"
#include "qv/protocol/messaggi/attachment_sealing.hpp"

namespace qv::store {

inline protocol::GenereATempo genere_of(std::string_view mime) {
  switch (protocol::attachment_media_kind(mime)) {
    case protocol::AttachmentMediaKind::Image: return protocol::GenereATempo::Foto;
    case protocol::AttachmentMediaKind::Video: return protocol::GenereATempo::Video;
    case protocol::AttachmentMediaKind::Other: break;
  }
  return protocol::GenereATempo::File;
}

}  // namespace qv::store
