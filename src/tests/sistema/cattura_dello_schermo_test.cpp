// The mask on a captured frame: each listed window black where it is on the screen, scaled to the
// frame, rounded outwards and clipped; a window gone, the rest of the frame and the rows' padding
// left as they were.
#include "sistema/cattura_dello_schermo.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <fmt/format.h>

namespace qv::desktop::test {
namespace {

struct Scatola {
  std::uint32_t x0, y0, x1, y1;  // ends excluded
};

TEST(MascheraSulFotogramma, EachShownWindowIsBlackWhereItIsAndNothingElseChanges) {
  // A 40 x 20 screen captured at half its size, rows padded by two pixels' worth of bytes.
  constexpr std::uint32_t kSchermoL = 40, kSchermoA = 20, kL = 20, kA = 10, kPasso = kL * 4 + 8;
  Fotogramma f{kL, kA, kPasso, std::vector<std::uint8_t>(std::size_t{kPasso} * kA, 0xff)};
  const std::map<ManigliaNativa, Rettangolo> posti{
      {0x100, {4, 2, 8, 6}},      // whole pixels of the frame
      {0x300, {35, 15, 10, 10}},  // past the screen's corner
      {0x400, {25, 1, 1, 1}},     // one screen pixel: the frame pixel that holds it
  };
  MascheraDellaCattura maschera;
  for (const ManigliaNativa finestra : {0x100, 0x200, 0x300, 0x400}) maschera.annerisci(finestra);
  std::vector<ManigliaNativa> chieste;
  annerisci_la_maschera(
      f, maschera,
      [&](ManigliaNativa finestra) -> std::optional<Rettangolo> {
        chieste.push_back(finestra);
        // 0x200 is gone.
        const auto it = posti.find(finestra);
        return it == posti.end() ? std::nullopt : std::optional(it->second);
      },
      kSchermoL, kSchermoA);
  EXPECT_EQ(chieste, (std::vector<ManigliaNativa>{0x100, 0x200, 0x300, 0x400}));

  const std::vector<Scatola> nere{{2, 1, 6, 4}, {17, 7, 20, 10}, {12, 0, 13, 1}};
  for (std::uint32_t y = 0; y < kA; ++y) {
    for (std::uint32_t b = 0; b < kPasso; ++b) {
      const std::uint32_t x = b / 4;
      const bool nero = x < kL && std::ranges::any_of(nere, [&](const Scatola& s) {
                          return x >= s.x0 && x < s.x1 && y >= s.y0 && y < s.y1;
                        });
      ASSERT_EQ(f.pixel[std::size_t{y} * kPasso + b], nero ? 0 : 0xff) << fmt::format("x={} y={} byte={}", x, y, b % 4);
    }
  }
}

TEST(MascheraSulFotogramma, AnEmptyMaskOrAScreenOfNoSizeLeavesTheFrameAlone) {
  Fotogramma f{4, 2, 16, std::vector<std::uint8_t>(32, 0x7f)};
  const auto pieno = f.pixel;
  const PostoDellaFinestra ovunque = [](ManigliaNativa) { return std::optional(Rettangolo{0, 0, 100, 100}); };
  annerisci_la_maschera(f, MascheraDellaCattura{}, ovunque, 8, 4);
  EXPECT_EQ(f.pixel, pieno);
  MascheraDellaCattura una;
  una.annerisci(1);
  annerisci_la_maschera(f, una, ovunque, 0, 0);
  EXPECT_EQ(f.pixel, pieno);
}

TEST(CatturaDelloSchermo, AFrameReachesEachReceiverStillSubscribed) {
  struct Prova : CatturaDelloSchermo {
    void fotogramma(const Fotogramma& f) { consegna(f); }
  } cattura;
  std::vector<std::string> visti;
  const auto uno = cattura.iscrivi([&](const Fotogramma& f) { visti.push_back(fmt::format("uno {}", f.larghezza)); });
  cattura.iscrivi([&](const Fotogramma& f) { visti.push_back(fmt::format("due {}", f.larghezza)); });
  cattura.fotogramma(Fotogramma{3, 1, 12, std::vector<std::uint8_t>(12)});
  cattura.disiscrivi(uno);
  cattura.fotogramma(Fotogramma{5, 1, 20, std::vector<std::uint8_t>(20)});
  EXPECT_EQ(visti, (std::vector<std::string>{"uno 3", "due 3", "due 5"}));
}

}  // namespace
}  // namespace qv::desktop::test
