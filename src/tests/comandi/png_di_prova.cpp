/*
 * Writes a whole PNG byte by byte, without an image library. small_png wraps the raw rows in a
 * zlib stream, and chunk frames each part with its length and checksum.
 */
#include "comandi/png_di_prova.hpp"

#include <cstdint>
#include <string_view>

namespace qv::desktop::test {

namespace {

std::uint32_t crc32_of(ByteView b) {
  std::uint32_t c = 0xFFFFFFFF;
  for (const auto x : b) {
    c ^= x;
    // The mask is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied without a branch.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

void put32(Bytes& b, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void chunk(Bytes& png, std::string_view tipo, const Bytes& dati) {
  put32(png, static_cast<std::uint32_t>(dati.size()));
  // The checksum covers type and data but not the length, hence the separate buffer.
  Bytes corpo(tipo.begin(), tipo.end());
  corpo.insert(corpo.end(), dati.begin(), dati.end());
  png.insert(png.end(), corpo.begin(), corpo.end());
  put32(png, crc32_of(corpo));
}

}  // namespace

// A grey PNG of 64 x 48 with its image data in one stored deflate block.
Bytes small_png() {
  constexpr std::uint32_t w = 64, h = 48;
  Bytes grezzi;
  for (std::uint32_t y = 0; y < h; ++y) {
    grezzi.push_back(0);
    for (std::uint32_t x = 0; x < w * 3; ++x) grezzi.push_back(static_cast<std::uint8_t>(x + y));
  }
  Bytes z{0x78, 0x01, 0x01};
  // 48 rows of 1 + 192 bytes make 9264, within the 65535 that one stored block can hold.
  const auto n = static_cast<std::uint16_t>(grezzi.size());
  z.insert(z.end(), {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(~n),
                     static_cast<std::uint8_t>((~n) >> 8)});
  z.insert(z.end(), grezzi.begin(), grezzi.end());
  std::uint32_t a = 1, b = 0;
  for (const auto x : grezzi) {
    a = (a + x) % 65521;
    b = (b + a) % 65521;
  }
  put32(z, (b << 16) | a);
  Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes ihdr;
  put32(ihdr, w);
  put32(ihdr, h);
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  chunk(png, "IHDR", ihdr);
  chunk(png, "IDAT", z);
  chunk(png, "IEND", {});
  return png;
}

}  // namespace qv::desktop::test
