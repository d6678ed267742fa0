#pragma once
// The CRC32c that closes each SCTP packet (RFC 9260 appendix A). Packets travel inside DTLS,
// whose records are authenticated, so the stack is told its checksum is done elsewhere: it
// checks none on what arrives, and what leaves gets it here, on the processor's CRC32c
// instruction where it has one, since a peer may still check it.

#include <cstdint>
#include <span>

namespace qv::canale {

// Writes the packet's checksum into its common header; a packet shorter than the header is
// left alone.
void stamp_checksum(std::span<std::uint8_t> pacchetto);

}  // namespace qv::canale
