/*
 * Returns a voice note unchanged, or an Italian message for the first limit it breaks: zero
 * duration, excessive duration, then too many waveform samples. An empty waveform passes.
 */
#include "qv/protocol/messaggi/vocale.hpp"

#include <fmt/format.h>

namespace qv::protocol {

std::expected<VoceGrezza, std::string> check_vocale(VoceGrezza voce) {
  if (voce.duration_ms == 0) return std::unexpected("un vocale di durata zero non e un vocale");
  if (voce.duration_ms > kMaxVoiceMs)
    return std::unexpected(fmt::format("durata dichiarata {} ms, massimo 600000", voce.duration_ms));
  if (voce.waveform.size() > kMaxWaveformSamples)
    return std::unexpected(fmt::format("onda di {} campioni, massimo 64", voce.waveform.size()));
  return voce;
}

}  // namespace qv::protocol
