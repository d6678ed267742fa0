#pragma once
// The checks a received call signal passes before it is acted on, and the screen-share
// payload.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qv/crypto/bytes.hpp"
#include "qv/protocol/json/enums.hpp"

namespace qv::protocol {

enum class SegnaleChiamata : std::uint8_t { Proposta, Risposta, Candidato, Rifiuto, Chiusura, Accettata, Schermo };

template <>
struct json::UnitEnum<SegnaleChiamata> {
  static constexpr std::array<std::string_view, 7> tags = {"proposta", "risposta", "candidato", "rifiuto",
                                                           "chiusura", "accettata", "schermo"};
};

struct CaricoSchermo {
  std::uint32_t v = 0;
  std::optional<bool> capace;
  std::optional<bool> su;
  std::optional<std::uint64_t> seq;
  std::optional<std::string> mid;
  std::optional<std::uint64_t> neg;
  std::optional<std::string> offerta;
  std::optional<std::string> risposta;
  std::optional<bool> protetto;

  bool operator==(const CaricoSchermo&) const = default;
};

inline constexpr std::size_t kMaxSdpBytes = 16384;
inline constexpr std::size_t kMaxSdpLines = 512;
inline constexpr std::size_t kMaxShortSignalBytes = 2048;
inline constexpr std::size_t kMaxScreenPayloadBytes = 19456;
inline constexpr std::size_t kMaxMidBytes = 64;

bool check_call_signal(SegnaleChiamata kind, ByteView text);
// Nothing when the payload is malformed or breaks a rule; no reason is given.
std::optional<CaricoSchermo> read_carico_schermo(ByteView text);

}  // namespace qv::protocol
