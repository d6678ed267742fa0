#pragma once
// What a message view makes of the records that a stored message carries.

#include "qv/varco/viste_messaggi.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace qv::protocol {
struct AttachmentRef;
struct MessageBody;
struct RigaDiSistema;
struct SealedGroupMessage;
}  // namespace qv::protocol
namespace qv::store {
struct StoredMessage;
struct GroupMessageRow;
}

namespace qv::varco {

// The kind of the row and the members it fills; names cleaned for display.
SistemaView system_row_view(const protocol::RigaDiSistema& riga);

// One line of at most `n` characters: breaks and white-space runs one blank, invisible, format
// and direction characters dropped, at most four marks after a character, no blank at either
// end, and "…" after a text that was cut.
std::string clean_one_line(std::string_view testo, std::size_t n);
// The host an http or https link shows: lower case, every leading "www." gone; empty for any
// other link, a host with other characters, or a numeric last label that is no IPv4 address.
std::string link_domain(std::string_view link);

struct SpecialeView {
  std::optional<std::string> speciale;
  std::optional<std::string> testo;
  std::optional<std::int32_t> lat_e6;
  std::optional<std::int32_t> lon_e6;
};
// What the interface draws by itself, a forwarded or relayed body looked through.
SpecialeView speciale_of_body(const protocol::MessageBody& corpo);
AllegatoView attachment_view_fields(const protocol::AttachmentRef& allegato, bool uscente);

// A stored one-to-one message, or a search hit, as a history page shows it. The media ids stay
// null until the command registers the media.
MessageView message_view(const store::StoredMessage& messaggio);

inline constexpr std::size_t kDomandaInVista = 300;
inline constexpr std::size_t kRispostaInVista = 120;
inline constexpr std::size_t kRisposteInVista = 12;
// A stored group message as a history page shows it, its sender's label as `peer`; a poll's
// question and its first twelve answers cut to what the interface draws.
MessageView group_message_view(const store::GroupMessageRow& riga, const protocol::SealedGroupMessage& messaggio);

}  // namespace qv::varco
