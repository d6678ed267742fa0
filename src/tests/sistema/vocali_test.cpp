/*
 * Checks the arithmetic behind a voice note on small hand-made inputs whose results can be worked
 * out on paper. Sound is mixed and resampled to 16-bit mono, levels are measured from samples and
 * reduced to waveform points, and the end of an MP4 is found before its zero padding. Sound may
 * come in pieces, so what is left between calls lives with the caller, in the Misuratore or in the
 * position t. The tests therefore check that carried state as well as the output.
 */
#include <cstdint>
#include <string_view>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "sistema/vocali.hpp"

namespace qv::desktop {
namespace {

// All samples have the same magnitude, so the RMS of a window is the amplitude itself. The
// amplitude must not be -32768, whose negation does not fit in 16 bits; that case uses constant()
// instead.
std::vector<std::int16_t> square(std::int16_t ampiezza, std::size_t n) {
  std::vector<std::int16_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::int16_t>(i % 2 == 0 ? ampiezza : -ampiezza);
  return out;
}

std::vector<std::int16_t> constant(std::int16_t v, std::size_t n) { return std::vector<std::int16_t>(n, v); }

// The expected levels fit 255 × sqrt((dB + 50) / 50), rounded down and 0 from -50 dB down. At
// -12.5 dB that is 255 × sqrt(0.75) = 220.8, so 220; 32767 falls just short of full scale and
// gives 254, not 255.
TEST(UpdateLevels, OneLevelPerWindowOnTheSquareRootScale) {
  // RMS in dB of full scale: −12.5 dB is 32768 × 10^(−12.5/20).
  struct Caso {
    std::string_view nome;
    std::vector<std::int16_t> finestra;
    std::uint8_t livello;
  } casi[] = {
      {"silence", constant(0, 2400), 0},
      {"all at -32768", constant(-32768, 2400), 255},
      {"square of 32767", square(32767, 2400), 254},
      {"square of 16384", square(16384, 2400), 239},
      {"-12.5 dB", square(7770, 2400), 220},
      {"-25 dB", square(1843, 2400), 180},
      {"-50 dB", square(103, 2400), 0},
      {"quieter than -50 dB", square(20, 2400), 0},
  };
  for (const auto& caso : casi) {
    // A new meter for each case: levels accumulate in it, and the check expects exactly one.
    Misuratore m;
    m.frequenza = 48000;
    update_levels(m, caso.finestra);
    EXPECT_EQ(m.livelli, std::vector<std::uint8_t>{caso.livello}) << caso.nome;
  }
}

TEST(UpdateLevels, PartialWindowsCarryOverBetweenCalls) {
  Misuratore m;
  m.frequenza = 48000;
  // At 48000 Hz a window is 2400 samples, so 2399 give no level yet and the single sample of the
  // next call completes it. The 4800 after that are two whole windows, leaving nothing pending.
  update_levels(m, constant(1000, 2399));
  EXPECT_TRUE(m.livelli.empty());
  EXPECT_EQ(m.campioni, 2399u);
  update_levels(m, constant(1000, 1));
  EXPECT_EQ(m.livelli.size(), 1u);
  update_levels(m, constant(1000, 4800));
  EXPECT_EQ(m.livelli.size(), 3u);
  EXPECT_EQ(m.campioni, 7200u);
  EXPECT_EQ(m.finestra_conta, 0u);

  Misuratore lento;  // below 40 Hz the window is one sample
  lento.frequenza = 30;
  update_levels(lento, constant(-32768, 3));
  EXPECT_EQ(lento.livelli, (std::vector<std::uint8_t>{255, 255, 255}));
}

TEST(ReduceWaveform, AveragesBucketsAndNeverStretches) {
  std::vector<std::uint8_t> venti(20);
  for (std::size_t i = 0; i < venti.size(); ++i) venti[i] = static_cast<std::uint8_t>(i * 7);
  EXPECT_EQ(reduce_waveform(venti, 64), venti);
  EXPECT_TRUE(reduce_waveform(venti, 0).empty());

  std::vector<std::uint8_t> cento_ventotto(128);
  for (std::size_t i = 0; i < 128; ++i) cento_ventotto[i] = static_cast<std::uint8_t>(i % 2 == 0 ? 10 : 13);
  EXPECT_EQ(reduce_waveform(cento_ventotto, 64), std::vector<std::uint8_t>(64, 11));  // (10 + 13) / 2 rounded down

  // 65 levels into 64 points leave one bucket with two levels: (100 + 201) / 2 = 150.5, rounded
  // down to 150.
  std::vector<std::uint8_t> sessantacinque(65, 100);
  sessantacinque[64] = 201;
  auto punti = reduce_waveform(sessantacinque, 64);
  ASSERT_EQ(punti.size(), 64u);
  EXPECT_EQ(punti[62], 100);
  EXPECT_EQ(punti[63], 150);  // the last bucket holds levels 63 and 64
}

TEST(ResampleToMono, MixesChannelsAndInterpolatesWithinAPiece) {
  std::vector<float> stereo = {0.5F, -0.5F, 1.0F, 0.0F, -0.25F, -0.75F};
  std::vector<std::int16_t> out;
  double t = 0.0;
  resample_to_mono(stereo, 2, 48000, 48000, t, out);
  // Each frame is averaged, then scaled by 32767 and cut toward zero: (1.0 + 0.0) / 2 gives
  // 16383.5, so 16383, and its negative gives -16383.
  EXPECT_EQ(out, (std::vector<std::int16_t>{0, 16383, -16383}));
  EXPECT_EQ(t, 0.0);

  std::vector<float> mono(10);
  for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = static_cast<float>(i) / 10.0F;
  out.clear();
  // Each output moves half an input sample, so even outputs are the inputs and odd ones lie
  // midway: out[1] is between 0 and 0.1. The last falls at 9.5, past the final sample, and repeats
  // it. Twenty steps use up the ten inputs exactly, so t returns to 0.
  resample_to_mono(mono, 1, 24000, 48000, t, out);
  ASSERT_EQ(out.size(), 20u);
  for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(out[2 * i], static_cast<std::int16_t>(mono[i] * 32767.0F)) << i;
  EXPECT_EQ(out[1], static_cast<std::int16_t>(0.05F * 32767.0F));
  EXPECT_EQ(out[19], out[18]);  // no look-ahead into the next piece
  EXPECT_EQ(t, 0.0);
}

TEST(ResampleToMono, ClampsCarriesThePositionAndIgnoresBadFormats) {
  std::vector<float> forti = {2.0F, -1.0F, -3.0F};
  std::vector<std::int16_t> out;
  double t = 0.0;
  resample_to_mono(forti, 1, 48000, 48000, t, out);
  // The scale is 32767 on both sides, so a clamped negative stops at -32767 and never reaches
  // -32768.
  EXPECT_EQ(out, (std::vector<std::int16_t>{32767, -32767, -32767}));

  // 44.1 kHz to 48 kHz over two pieces gives the same samples as over one.
  std::vector<float> lungo(441);
  for (std::size_t i = 0; i < lungo.size(); ++i) lungo[i] = static_cast<float>(i % 37) / 40.0F;
  std::vector<std::int16_t> intero, a_pezzi;
  double t_intero = 0.0, t_pezzi = 0.0;
  resample_to_mono(lungo, 1, 44100, 48000, t_intero, intero);
  // The step is 44100 / 48000 = 0.91875 inputs. After 218 outputs the position is about 200.29, so
  // some 0.29 is carried into the second piece; starting that piece at 0 would shift everything
  // after the cut.
  resample_to_mono(std::span(lungo).first(200), 1, 44100, 48000, t_pezzi, a_pezzi);
  EXPECT_GT(t_pezzi, 0.0);
  EXPECT_LT(t_pezzi, 1.0);
  resample_to_mono(std::span(lungo).subspan(200), 1, 44100, 48000, t_pezzi, a_pezzi);
  // Only the count and the final position are compared. The output at 199.37 has no next sample
  // within the first piece, so its value can differ from the unbroken run.
  EXPECT_EQ(a_pezzi.size(), intero.size());
  EXPECT_NEAR(t_pezzi, t_intero, 1e-9);

  std::vector<float> incompleto = {0.5F, 0.5F, 0.5F};  // a trailing half frame is ignored
  out.clear();
  t = 0.0;
  resample_to_mono(incompleto, 2, 48000, 48000, t, out);
  EXPECT_EQ(out, std::vector<std::int16_t>{16383});
  using Formato = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>;
  for (auto [canali, in, uscita] : {Formato{0, 48000, 48000}, Formato{1, 0, 48000}, Formato{1, 48000, 0}}) {
    out.clear();
    // A position other than 0 shows that a refused format leaves t alone rather than resetting it.
    t = 0.25;
    resample_to_mono(forti, canali, in, uscita, t, out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(t, 0.25);
  }
}

// An MP4 box: a big-endian 32-bit size that counts its own 8-byte header, a type, then the body.
// The type must have four characters for the size to be right. The filler is not zero, so a body
// cannot pass for the zero tail.
std::vector<std::uint8_t> box(std::string_view tipo, std::size_t corpo, std::uint8_t riempi = 0x11) {
  std::size_t size = 8 + corpo;
  std::vector<std::uint8_t> b = {static_cast<std::uint8_t>(size >> 24), static_cast<std::uint8_t>(size >> 16),
                                 static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)};
  b.insert(b.end(), tipo.begin(), tipo.end());
  b.insert(b.end(), corpo, riempi);
  return b;
}

std::vector<std::uint8_t> join(std::initializer_list<std::vector<std::uint8_t>> pezzi) {
  std::vector<std::uint8_t> out;
  for (const auto& p : pezzi) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(Mp4Extent, FindsTheEndOfTheLastBoxBeforeTheZeroTail) {
  auto file = join({box("ftyp", 16), box("mdat", 100), box("moov", 40)});
  // A 32-bit size of 1 means that the real size follows the type in 64 bits: here 24, a 16-byte
  // header and 8 of body.
  std::vector<std::uint8_t> largo_mdat = {0, 0, 0, 1, 'm', 'd', 'a', 't', 0, 0, 0, 0, 0, 0, 0, 24};
  largo_mdat.insert(largo_mdat.end(), 8, 0x22);
  std::vector<std::uint8_t> con_largo = join({box("ftyp", 16), largo_mdat, box("moov", 4)});
  std::vector<std::uint8_t> zeri(64, 0);
  auto pieno = join({file, zeri});
  auto sporco = pieno;
  sporco[file.size() + 30] = 1;
  // Size 0 means that the box runs to the end of the file, so its data cannot be told from the
  // padding and no end is given.
  auto fino_in_fondo = join({box("ftyp", 16), {0, 0, 0, 0, 'm', 'd', 'a', 't'}, zeri});
  auto tipo_strano = join({box("ftyp", 16), box("md\x01t", 4), zeri});
  auto oltre = join({box("ftyp", 16), box("mdat", 200)});
  oltre.resize(100);
  auto largo_tronco = join({box("ftyp", 16), {0, 0, 0, 1, 'm', 'd', 'a', 't', 0, 0}});
  // A size below the 8-byte header would put the next box inside this one's header.
  auto quattro = join({box("ftyp", 16), {0, 0, 0, 4, 'f', 'r', 'e', 'e'}, zeri});
  auto sette_dopo = join({file, std::vector<std::uint8_t>(7, 0)});

  struct Caso {
    std::string_view nome;
    std::vector<std::uint8_t> bytes;
    std::optional<std::size_t> fine;
  } casi[] = {
      {"zero tail", pieno, file.size()},
      {"no tail", file, file.size()},
      {"fewer than 8 zeros after", sette_dopo, file.size()},
      {"64-bit size", join({con_largo, zeri}), con_largo.size()},
      {"a non-zero byte in the tail", sporco, std::nullopt},
      {"no ftyp first", join({box("mdat", 16), zeri}), std::nullopt},
      {"shorter than a header", {0, 0, 0, 8, 'f', 't', 'y'}, std::nullopt},
      {"box to the end of the file", fino_in_fondo, std::nullopt},
      {"unprintable type", tipo_strano, std::nullopt},
      {"box past the end", oltre, std::nullopt},
      {"64-bit size cut off", largo_tronco, std::nullopt},
      {"size 4", quattro, std::nullopt},
  };
  for (const auto& caso : casi) EXPECT_EQ(mp4_extent(caso.bytes), caso.fine) << caso.nome;
}

}  // namespace
}  // namespace qv::desktop
