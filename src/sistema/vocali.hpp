#pragma once
// The voice notes' audio measures: loudness levels, the waveform sent with a note, the
// microphone's audio mixed and resampled to 16-bit mono, and the true end of an MPEG-4
// file written into a zero-filled block. Pure computation, no platform call.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qv::desktop {

// The loudness meter of one recording: one level per 50 ms of written samples, 0 for
// −50 dBFS or quieter, 255 for full scale.
struct Misuratore {
  std::vector<std::uint8_t> livelli;
  std::uint64_t campioni = 0;
  std::uint64_t finestra_conta = 0;
  double finestra_somma = 0.0;
  std::uint32_t frequenza = 0;
};

// A partial window carries over to the next call.
void update_levels(Misuratore& misuratore, std::span<const std::int16_t> campioni);

// At most `n` levels, each the mean of its share of `livelli`; fewer levels are kept as they are.
std::vector<std::uint8_t> reduce_waveform(std::span<const std::uint8_t> livelli, std::size_t n);

// Appends `floats` (interleaved by channel, nominally −1..1) mixed down to mono and linearly
// resampled to `out_rate`. `posizione` is in input frames and is carried from one piece to
// the next; the last frame of a piece is not interpolated towards the next piece.
void resample_to_mono(std::span<const float> floats, std::uint32_t canali, std::uint32_t in_rate,
                      std::uint32_t out_rate, double& posizione, std::vector<std::int16_t>& uscita);

// Where a file whose first box is "ftyp" really ends inside its zero-filled block: the end of
// its last top-level box, or none when the boxes do not walk cleanly to a zero tail.
std::optional<std::size_t> mp4_extent(std::span<const std::uint8_t> bytes);

}  // namespace qv::desktop
