/*
 * Draws the unread badge pixel by pixel into an RGBA buffer: a disc first, then the digits over
 * it. badge_icon() picks the glyphs and their place, and draw_glyph() enlarges each lit cell to a
 * square of white pixels.
 */
#include "sistema/distintivo.hpp"

#include <array>

namespace qv::desktop {
namespace {

// 3 by 5 cells, one row per 3-bit mask, the highest bit at the left.
using Glifo = std::array<std::uint8_t, 5>;
constexpr std::array<Glifo, 10> kCifre = {{{7, 5, 5, 5, 7},
                                           {2, 6, 2, 2, 7},
                                           {7, 1, 7, 4, 7},
                                           {7, 1, 7, 1, 7},
                                           {5, 5, 7, 1, 1},
                                           {7, 4, 7, 1, 7},
                                           {7, 4, 7, 5, 7},
                                           {7, 1, 1, 1, 1},
                                           {7, 5, 7, 5, 7},
                                           {7, 5, 7, 1, 7}}};
constexpr Glifo kPiu = {0, 2, 7, 2, 0};

void paint_pixel(Bytes& immagine, int x, int y, std::array<std::uint8_t, 4> colore) {
  // Rows are stored one after another, four bytes a pixel: x 1, y 2 starts at (2 * 32 + 1) * 4 =
  // 260. Nothing checks the range here, so callers must keep x and y within 0 to 31.
  const auto inizio = static_cast<std::size_t>((y * kLatoDelDistintivo + x) * 4);
  for (std::size_t i = 0; i < 4; ++i) immagine[inizio + i] = colore[i];
}

void draw_glyph(Bytes& immagine, const Glifo& glifo, int scala, int sinistra, int alto) {
  for (int riga = 0; riga < 5; ++riga) {
    for (int colonna = 0; colonna < 3; ++colonna) {
      // The mask 4 >> colonna runs 4, 2, 1, so a row of 6 lights the two left cells.
      if ((glifo[static_cast<std::size_t>(riga)] & (4 >> colonna)) == 0) continue;
      for (int dy = 0; dy < scala; ++dy) {
        for (int dx = 0; dx < scala; ++dx) {
          paint_pixel(immagine, sinistra + colonna * scala + dx, alto + riga * scala + dy, {255, 255, 255, 255});
        }
      }
    }
  }
}

}  // namespace

std::optional<Bytes> badge_icon(std::uint32_t quanti) {
  if (quanti == 0) return std::nullopt;
  Bytes immagine(static_cast<std::size_t>(kLatoDelDistintivo * kLatoDelDistintivo * 4), 0);
  for (int y = 0; y < kLatoDelDistintivo; ++y) {
    for (int x = 0; x < kLatoDelDistintivo; ++x) {
      // Distances are taken from pixel centres to the image's centre. At y 15, x 0 falls outside
      // the radius of 15 and x 1 inside, which leaves a transparent border one pixel wide.
      const double dx = x + 0.5 - 16, dy = y + 0.5 - 16;
      if (dx * dx + dy * dy <= 15.0 * 15.0) paint_pixel(immagine, x, y, {211, 47, 47, 255});
    }
  }
  // One digit at scale 4 is 12 by 20 pixels, centred from (10, 6). At scale 3 the two glyphs are 9
  // wide, at 6 to 14 and 17 to 25. This test also keeps the index within kCifre.
  if (quanti <= 9) {
    draw_glyph(immagine, kCifre[quanti], 4, 10, 6);
  } else {
    draw_glyph(immagine, kCifre[9], 3, 6, 8);
    draw_glyph(immagine, kPiu, 3, 17, 8);
  }
  return immagine;
}

}  // namespace qv::desktop
