#pragma once

#include "qv/protocol/identita_formato.hpp"

namespace qv::protocol {

// The body's fields as encoded, before the list's own rules.
std::expected<ElencoDeiNomi, ElencoMalFormato> decode_name_list_body(ByteView body);

}  // namespace qv::protocol
