/*
 * Does the arithmetic for voice notes on plain buffers. Captured floats become 16-bit mono in
 * resample_to_mono, written samples become loudness bytes in update_levels, and reduce_waveform
 * shrinks those to a short waveform. What must survive between pieces, the open window and the
 * fractional read position, lives with the caller. mp4_extent stands apart and measures a finished
 * file.
 */
#include "sistema/vocali.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qv::desktop {
namespace {

// Turns a window's sum of squares into RMS decibels, maps −50..0 dB to 0..1 and takes the square
// root, which lifts quiet sounds. A steady 16384 is −6.02 dB, so x is about 0.88, its root 0.938,
// and the level 239.
std::uint8_t level_of(double somma, std::uint64_t finestra) {
  double db = -160.0;
  if (somma > 0.0) db = std::max(-160.0, 20.0 * std::log10(std::sqrt(somma / static_cast<double>(finestra)) / 32768.0));
  double x = std::max(0.0, (std::max(db, -50.0) + 50.0) / 50.0);
  double livello = std::floor(std::min(std::sqrt(x) * 255.0, 255.0));
  return static_cast<std::uint8_t>(std::clamp(livello, 0.0, 255.0));
}

float frame_mean(std::span<const float> floats, std::size_t frame, std::uint32_t canali) {
  float somma = 0.0F;
  for (std::size_t c = 0; c < canali; ++c) somma += floats[frame * canali + c];
  return somma / static_cast<float>(canali);
}

std::uint64_t read_be(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t width) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < width; ++i) v = (v << 8) | bytes[at + i];
  return v;
}

}  // namespace

void update_levels(Misuratore& m, std::span<const std::int16_t> campioni) {
  // At 16000 Hz a window is 800 samples. The minimum of 1 keeps a rate below 20 from giving an
  // empty window and a division by zero.
  std::uint64_t finestra = std::max<std::uint64_t>(m.frequenza / 20, 1);
  for (std::int16_t s : campioni) {
    double v = s;
    m.finestra_somma += v * v;
    if (++m.finestra_conta >= finestra) {
      m.livelli.push_back(level_of(m.finestra_somma, finestra));
      m.finestra_somma = 0.0;
      m.finestra_conta = 0;
    }
  }
  m.campioni += campioni.size();
}

std::vector<std::uint8_t> reduce_waveform(std::span<const std::uint8_t> livelli, std::size_t n) {
  if (n == 0) return {};
  std::size_t l = livelli.size();
  if (l <= n) return {livelli.begin(), livelli.end()};
  std::vector<std::uint8_t> punti;
  punti.reserve(n);
  for (std::size_t p = 0; p < n; ++p) {
    // Integer bounds tile the input without gaps or overlaps: 10 levels into 4 points give 0-2,
    // 2-5, 5-7 and 7-10.
    std::size_t a = l * p / n;
    std::size_t e = std::min(std::max(a + 1, l * (p + 1) / n), l);
    unsigned somma = 0;
    for (std::size_t i = a; i < e; ++i) somma += livelli[i];
    punti.push_back(static_cast<std::uint8_t>(somma / (e - a)));
  }
  return punti;
}

void resample_to_mono(std::span<const float> floats, std::uint32_t canali, std::uint32_t in_rate,
                      std::uint32_t out_rate, double& t, std::vector<std::int16_t>& uscita) {
  if (canali == 0 || in_rate == 0 || out_rate == 0) return;
  double step = static_cast<double>(in_rate) / static_cast<double>(out_rate);
  std::size_t frames = floats.size() / canali;
  double davanti = std::max(static_cast<double>(frames) - t, 0.0);
  uscita.reserve(uscita.size() + static_cast<std::size_t>(std::ceil(davanti / step)) + 1);
  auto frame_at = [](double pos) { return pos < 0.0 ? std::size_t{0} : static_cast<std::size_t>(std::floor(pos)); };
  for (std::size_t h = frame_at(t); h < frames; h = frame_at(t)) {
    float m = frame_mean(floats, h, canali);
    float o = h + 1 < frames ? frame_mean(floats, h + 1, canali) : m;
    float r = (o - m) * static_cast<float>(t - static_cast<double>(h)) + m;
    float scalato = std::clamp(std::clamp(r, -1.0F, 1.0F) * 32767.0F, -32768.0F, 32767.0F);
    uscita.push_back(static_cast<std::int16_t>(scalato));
    t += step;
  }
  // Rebases the position on the next piece. With a step of 3 and 4 frames, samples are taken at 0
  // and 3, t reaches 6, and the next piece starts at its frame 2.
  t -= static_cast<double>(frames);
}

std::optional<std::size_t> mp4_extent(std::span<const std::uint8_t> bytes) {
  std::size_t l = bytes.size();
  if (l < 8 || !std::equal(bytes.begin() + 4, bytes.begin() + 8, "ftyp")) return std::nullopt;
  std::size_t pos = 0;
  while (pos + 8 <= l) {
    std::uint64_t size = read_be(bytes, pos, 4);
    auto tipo = bytes.subspan(pos + 4, 4);
    bool tipo_zero = std::all_of(tipo.begin(), tipo.end(), [](std::uint8_t b) { return b == 0; });
    // An all-zero header marks the start of the unused tail, not a box.
    if (size == 0 && tipo_zero) break;
    if (!std::all_of(tipo.begin(), tipo.end(), [](std::uint8_t b) { return b >= 0x20 && b <= 0x7E; })) return std::nullopt;
    if (size == 1) {
      if (pos + 16 > l) return std::nullopt;
      size = read_be(bytes, pos + 8, 8);
    }
    if (size < 8) return std::nullopt;  // also a box "to the end of the file", whose end we cannot tell
    // Compared with what remains, since pos + size could overflow with a 64-bit size.
    if (size > l - pos) return std::nullopt;
    pos += static_cast<std::size_t>(size);
  }
  // Also checks the last one to seven bytes, too few for a header, which the loop leaves unread.
  bool coda_zero = std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(pos), bytes.end(), [](std::uint8_t b) { return b == 0; });
  if (!coda_zero) return std::nullopt;
  return pos;
}

}  // namespace qv::desktop
