#pragma once
// What a piece of media is, from its own bytes and from what its sender declared: the type the
// media scheme answers with, whether the interface shows it inline, and the type a chosen file
// is announced with.

#include <cstdint>
#include <string_view>

#include "qv/crypto/bytes.hpp"

namespace qv::protocol {
struct AttachmentRef;
}

namespace qv::desktop {

enum class ClasseDiMedia : std::uint8_t { Vocale = 0, Immagine = 1, Video = 2, Altro = 3 };

inline constexpr std::uint64_t kMediaMassimo = 67'108'864;

// One of the fixed type texts, "application/octet-stream" for anything not recognised.
std::string_view sniff_media_type(ByteView bytes);
ClasseDiMedia media_display_class(std::string_view mime, bool con_voce);
bool attachment_is_media(const protocol::AttachmentRef& allegato);

// The type a chosen file is announced with: by its extension, unless its first bytes say it is
// of another class.
std::string_view mime_by_extension(std::string_view nome, ByteView testa);

}  // namespace qv::desktop
