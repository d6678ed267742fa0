#pragma once
// The data channel establishment protocol (RFC 8832) and the payload identifiers of data
// channel messages (RFC 8831).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qv/crypto/bytes.hpp"

namespace qv::canale {

namespace ppid {
inline constexpr std::uint32_t kDcep = 50;
inline constexpr std::uint32_t kTesto = 51;
inline constexpr std::uint32_t kBinario = 53;
inline constexpr std::uint32_t kTestoVuoto = 56;
inline constexpr std::uint32_t kBinarioVuoto = 57;
}  // namespace ppid

struct AperturaDcep {
  std::string label;
  std::string protocollo;
};

// DATA_CHANNEL_OPEN for a reliable, ordered channel.
Bytes dcep_open(std::string_view label, std::string_view protocollo);
Bytes dcep_ack();
std::optional<AperturaDcep> parse_dcep_open(ByteView messaggio);
inline bool is_dcep_ack(ByteView messaggio) { return messaggio.size() == 1 && messaggio[0] == 0x02; }

}  // namespace qv::canale
