#pragma once
// The DTLS records of a datagram as OpenSSL must not see some of them. A record that fails must be
// dropped, yet OpenSSL ends the association, with a fatal alert to the peer, on a record of a
// protected epoch too short to hold its cipher's explicit nonce and tag. The peer never sends one;
// anyone who can send from the peer's address can. So whatever hands OpenSSL a datagram drops one
// that holds such a record first, on either end of either of our stacks.

#include <cstdint>
#include <optional>

#include "qv/crypto/bytes.hpp"

namespace qv::canale {

// A cipher suite's number, as the ServerHello names it; 0 while none is known.
using SuiteDtls = std::uint16_t;

// The suite the datagram's ServerHello chose, where the datagram holds the start of one.
std::optional<SuiteDtls> suite_named_in(ByteView datagramma);

// False when a whole record of the datagram, in an epoch past the first, is shorter than the least
// a record of the suite holds (of any suite, while none is known). A record cut short, or of the
// first epoch, is left for OpenSSL, which drops what fails of it.
bool admissible(ByteView datagramma, SuiteDtls suite);

}  // namespace qv::canale
