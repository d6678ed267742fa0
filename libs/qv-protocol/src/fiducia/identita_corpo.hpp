#pragma once

#include "qv/protocol/fiducia/identita_formato.hpp"

namespace qv::protocol {

// a-z, 0-9 and "-": the characters of delegation kinds, machine names and host labels.
inline bool name_character(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

// The list's refusal as malformed.
inline std::unexpected<ElencoMalFormato> mal_formato(std::string_view text) { return std::unexpected(ElencoMalFormato{text}); }

// The body's fields as encoded, before the list's own rules.
[[nodiscard]] std::expected<ElencoDeiNomi, ElencoMalFormato> decode_name_list_body(ByteView body);

}  // namespace qv::protocol
