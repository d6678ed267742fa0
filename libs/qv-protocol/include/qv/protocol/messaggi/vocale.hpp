#pragma once
// The declared data of a voice note.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace qv::protocol {

struct VoceGrezza {
  std::uint32_t duration_ms = 0;
  std::vector<std::uint8_t> waveform;

  bool operator==(const VoceGrezza&) const = default;
};

inline constexpr std::uint32_t kMaxVoiceMs = 600000;
inline constexpr std::size_t kMaxWaveformSamples = 64;

// The same data, or the text of the first rule it breaks.
[[nodiscard]] std::expected<VoceGrezza, std::string> check_vocale(VoceGrezza voce);

}  // namespace qv::protocol
