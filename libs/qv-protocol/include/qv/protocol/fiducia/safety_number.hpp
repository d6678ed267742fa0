#pragma once
// The safety number two people compare to check each other's keys.

#include <string>
#include <string_view>

#include "qv/crypto/bytes.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"

namespace qv::protocol {

std::string safety_number_half(const IdentityAddress& address, const IdentityPublic& identity);
// The same whichever party comes first.
std::string safety_number(const IdentityAddress& a, const IdentityPublic& identity_a, const IdentityAddress& b,
                          const IdentityPublic& identity_b);
// Pieces of five characters joined by single blanks.
std::string group_by_five(std::string_view text);
std::string door_key_digest_hex(const Key32& key);

}  // namespace qv::protocol
