// Where each peer's screen goes in the call window as their number grows, and a frame drawn at a
// smaller tile.

#include "sistema/webrtc/schermo_remoto.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace qv::desktop::webrtc {
namespace {

using R = RiquadroDelloSchermo;

TEST(RiquadroDelloSchermo, TheScreensShareTheBandBelowTheControlsInAGrid) {
  struct Caso {
    std::uint32_t larghezza, altezza;
    std::uint32_t quanti;
    std::vector<R> riquadri;
  };
  for (const auto& c : std::vector<Caso>{
           // One screen alone: a whole frame, centred at the bottom.
           {720, 540, 1, {{120, 200, 480, 300}}},
           {720, 540, 2, {{0, 200, 360, 225}, {360, 200, 360, 225}}},
           {720, 540, 3, {{88, 200, 272, 170}, {360, 200, 272, 170}, {88, 370, 272, 170}}},
           {720, 540, 4, {{88, 200, 272, 170}, {360, 200, 272, 170}, {88, 370, 272, 170}, {360, 370, 272, 170}}},
           // A wide window: never larger than a frame.
           {2000, 1000, 2, {{520, 200, 480, 300}, {1000, 200, 480, 300}}},
           // A low window: the band is all of it.
           {360, 200, 1, {{20, 0, 320, 200}}},
       }) {
    SCOPED_TRACE(testing::Message() << c.larghezza << "x" << c.altezza << " " << c.quanti);
    std::vector<R> riquadri;
    for (std::uint32_t i = 0; i < c.quanti; ++i) riquadri.push_back(riquadro_dello_schermo(c.larghezza, c.altezza, {i, c.quanti}));
    EXPECT_EQ(riquadri, c.riquadri);
  }
}

// Up to a group call's thirteen members, in windows from the smallest a call window may be.
TEST(RiquadroDelloSchermo, NoTwoScreensOverlapAndEachStaysInTheWindow) {
  for (const auto& [larghezza, altezza] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{{360, 300}, {720, 540}, {1920, 1080}}) {
    for (std::uint32_t quanti = 1; quanti <= 12; ++quanti) {
      SCOPED_TRACE(testing::Message() << larghezza << "x" << altezza << " " << quanti);
      std::vector<R> riquadri;
      for (std::uint32_t i = 0; i < quanti; ++i) {
        const auto r = riquadro_dello_schermo(larghezza, altezza, {i, quanti});
        EXPECT_GE(r.x, 0);
        EXPECT_GE(r.y, 0);
        EXPECT_LE(r.x + static_cast<std::int64_t>(r.larghezza), larghezza);
        EXPECT_LE(r.y + static_cast<std::int64_t>(r.altezza), altezza);
        EXPECT_GT(r.larghezza, 0U);
        for (const auto& altro : riquadri) {
          const bool a_parte = r.x >= altro.x + static_cast<std::int64_t>(altro.larghezza) ||
                               altro.x >= r.x + static_cast<std::int64_t>(r.larghezza) ||
                               r.y >= altro.y + static_cast<std::int64_t>(altro.altezza) ||
                               altro.y >= r.y + static_cast<std::int64_t>(r.altezza);
          EXPECT_TRUE(a_parte) << i;
        }
        riquadri.push_back(r);
      }
    }
  }
}

TEST(RiquadroDelloSchermo, APlaceOutOfItsCountIsTheLastOne) {
  EXPECT_EQ(riquadro_dello_schermo(720, 540, {5, 2}), riquadro_dello_schermo(720, 540, {1, 2}));
  EXPECT_EQ(riquadro_dello_schermo(720, 540, {0, 0}), riquadro_dello_schermo(720, 540, {0, 1}));
}

// Each pixel of the smaller frame is the nearest one of the whole frame.
TEST(RiquadroDelloSchermo, AFrameIsDrawnAtASmallerTileFromItsNearestPixels) {
  Fotogramma intero{4, 2, 16, {}};
  for (std::uint8_t i = 0; i < 8; ++i) intero.pixel.insert(intero.pixel.end(), {i, i, i, 0});
  Fotogramma ridotto;
  reduce_frame(intero, 2, 1, ridotto);
  EXPECT_EQ(ridotto.larghezza, 2U);
  EXPECT_EQ(ridotto.altezza, 1U);
  EXPECT_EQ(ridotto.passo, 8U);
  EXPECT_EQ(ridotto.pixel, (std::vector<std::uint8_t>{0, 0, 0, 0, 2, 2, 2, 0}));
}

}  // namespace
}  // namespace qv::desktop::webrtc
