#pragma once
// Which pictures and files of a conversation get a handle, under which scope and kind, and
// when a protected photo may get one.

#include <cstdint>
#include <optional>
#include <string_view>

#include "media/registro_media.hpp"
#include "qv/protocol/messaggi/allegato.hpp"

namespace qv::desktop {

// What the handles read of a stored message.
struct MediaDelMessaggio {
  std::int64_t id = 0;
  std::optional<std::uint64_t> scade_alle_ms;
  bool outgoing = false;
  bool deleted = false;
  std::optional<protocol::AttachmentRef> allegato;
  std::optional<protocol::AttachmentRef> immagine_anteprima;  // one-to-one messages only
};

inline constexpr std::uint64_t kAnteprimaMassima = 8'388'608;

// The peer's address for one-to-one messages, "group:" and the id for a group's.
std::optional<Maniglia> media_id_of_message(RegistroMedia& r, std::string_view peer, const MediaDelMessaggio& m);
std::optional<Maniglia> media_id_of_group_message(RegistroMedia& r, std::string_view group_id, const MediaDelMessaggio& m);
bool register_protected_of_message(RegistroMedia& r, std::string_view peer, const MediaDelMessaggio& m);
bool register_protected_of_group_message(RegistroMedia& r, std::string_view group_id, const MediaDelMessaggio& m);
std::optional<Maniglia> media_id_of_link_preview(RegistroMedia& r, std::string_view peer, const MediaDelMessaggio& m,
                                                 bool may_load);
std::optional<Maniglia> file_handle_of_message(RegistroMedia& r, std::string_view peer, const MediaDelMessaggio& m);
std::optional<Maniglia> file_handle_of_group_message(RegistroMedia& r, std::string_view group_id,
                                                     const MediaDelMessaggio& m);
std::optional<Maniglia> group_image_id(RegistroMedia& r, std::string_view group_id,
                                       const protocol::AttachmentRef& immagine);

// SipHash-1-3 with both keys zero over the id and the byte FF.
std::uint64_t group_image_digest(std::string_view id_immagine);

}  // namespace qv::desktop
