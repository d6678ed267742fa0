/*
 * Draws the modules of a QR symbol. draw_function_patterns must run first: it marks the fixed
 * modules, and draw_codewords and apply_mask leave marked modules alone. The mask comes after the
 * codewords, since data written later would stay unmasked. draw_format_bits overwrites its own
 * modules, so it can be called again once the mask is chosen.
 */
#include "quadretto/matrice.hpp"

#include <algorithm>
#include <cstdlib>

namespace qv::regole::detail {
namespace {

bool bit(std::uint32_t value, int index) { return ((value >> index) & 1) != 0; }

// The 2-bit level field of the format information.
std::uint32_t level_bits(LivelloQr livello) {
  switch (livello) {
    case LivelloQr::L: return 1;
    case LivelloQr::M: return 0;
    case LivelloQr::Q: return 3;
    case LivelloQr::H: return 2;
  }
  return 0;
}

bool mask_inverts(MascheraQr maschera, int r, int c) {
  switch (maschera) {
    case MascheraQr::m0: return (r + c) % 2 == 0;
    case MascheraQr::m1: return r % 2 == 0;
    case MascheraQr::m2: return c % 3 == 0;
    case MascheraQr::m3: return (r + c) % 3 == 0;
    case MascheraQr::m4: return (r / 2 + c / 3) % 2 == 0;
    // "*" and "%" bind equally from left to right, so this is (r*c)%2 + (r*c)%3. At r=2, c=3 both
    // are 0 and the module inverts; at r=1, c=3 the sum is 1 and it does not.
    case MascheraQr::m5: return r * c % 2 + r * c % 3 == 0;
    case MascheraQr::m6: return (r * c % 2 + r * c % 3) % 2 == 0;
    case MascheraQr::m7: return ((r + c) % 2 + r * c % 3) % 2 == 0;
  }
  return false;
}

// Only the ring at distance 1 is light; the centre and the outer ring are dark. There is no bounds
// check, so the centre must lie at least 2 modules from each edge.
void draw_alignment_pattern(MatriceQr& matrice, int riga, int colonna) {
  for (int dr = -2; dr <= 2; ++dr)
    for (int dc = -2; dc <= 2; ++dc)
      matrice.set_function_module(riga + dr, colonna + dc, std::max(std::abs(dr), std::abs(dc)) != 1);
}

// Ascending centres of the alignment patterns on either axis.
std::vector<int> alignment_positions(std::uint32_t versione, int lato) {
  if (versione == 1) return {};
  int count = static_cast<int>(versione / 7 + 2);
  int v = static_cast<int>(versione);
  // The centres run back from lato - 7 in even steps, with the first fixed at 6. Version 7 has
  // side 45, count 3 and step 2*(35/4) = 16, giving 6, 22, 38. For version 32 the formula would
  // give 28, so its step is set by hand.
  int step = versione == 32 ? 26 : 2 * ((4 * v + 2 * count + 1) / (2 * count - 2));
  std::vector<int> positions(static_cast<std::size_t>(count));
  positions[0] = 6;
  for (int i = count - 1, pos = lato - 7; i >= 1; --i, pos -= step) positions[static_cast<std::size_t>(i)] = pos;
  return positions;
}

// The 18-bit version information: 6 bits of version, 12 of BCH code.
void draw_version(MatriceQr& matrice) {
  std::uint32_t rem = matrice.versione();
  // Polynomial division bit by bit: the generator is subtracted by XOR when the top bit is set,
  // leaving 12 bits. Version 7 ends as 0x07C94.
  for (int i = 0; i < 12; ++i) rem = (rem << 1) ^ ((rem >> 11) * 0x1F25);
  std::uint32_t bits = matrice.versione() << 12 | rem;
  for (int i = 0; i < 18; ++i) {
    // a runs over the three lines lato - 11 to lato - 9 and b over 0 to 5; swapping them draws the
    // second, transposed copy.
    int a = matrice.lato() - 11 + i % 3;
    int b = i / 3;
    matrice.set_function_module(b, a, bit(bits, i));
    matrice.set_function_module(a, b, bit(bits, i));
  }
}

}  // namespace

MatriceQr::MatriceQr(std::uint32_t versione)
    : versione_(versione),
      lato_(static_cast<int>(4 * versione + 17)),
      moduli_(static_cast<std::size_t>(lato_ * lato_)),
      funzione_(static_cast<std::size_t>(lato_ * lato_)) {}

void MatriceQr::set_function_module(int riga, int colonna, bool scuro) {
  moduli_[indice(riga, colonna)] = scuro;
  funzione_[indice(riga, colonna)] = 1;
}

void draw_finder_pattern(MatriceQr& matrice, int riga, int colonna) {
  // Reaches 4 from the centre, one more than the finder itself, to draw the light separator around
  // it. The parts that fall outside the matrix are skipped.
  for (int dr = -4; dr <= 4; ++dr) {
    for (int dc = -4; dc <= 4; ++dc) {
      int r = riga + dr;
      int c = colonna + dc;
      if (r < 0 || r >= matrice.lato() || c < 0 || c >= matrice.lato()) continue;
      int distance = std::max(std::abs(dr), std::abs(dc));
      matrice.set_function_module(r, c, distance != 2 && distance != 4);
    }
  }
}

void draw_function_patterns(MatriceQr& matrice, LivelloQr livello) {
  int lato = matrice.lato();
  // The timing lines cross the full symbol; the finders are drawn afterwards and overwrite their
  // ends.
  for (int i = 0; i < lato; ++i) {
    matrice.set_function_module(6, i, i % 2 == 0);
    matrice.set_function_module(i, 6, i % 2 == 0);
  }
  draw_finder_pattern(matrice, 3, 3);
  draw_finder_pattern(matrice, 3, lato - 4);
  draw_finder_pattern(matrice, lato - 4, 3);

  auto positions = alignment_positions(matrice.versione(), lato);
  // Version 1 has no positions, so this wraps to the largest value, but the loops below then never
  // run and do not use it.
  std::size_t last = positions.size() - 1;
  for (std::size_t i = 0; i < positions.size(); ++i) {
    for (std::size_t j = 0; j < positions.size(); ++j) {
      // These three corners belong to the finders. Version 2, with centres 6 and 18, is left with
      // the single pattern at 18, 18.
      bool on_a_finder = (i == 0 && j == 0) || (i == 0 && j == last) || (i == last && j == 0);
      if (!on_a_finder) draw_alignment_pattern(matrice, positions[i], positions[j]);
    }
  }

  // Here the mask is only a placeholder: the call marks the format modules as taken before the
  // codewords are laid out.
  draw_format_bits(matrice, livello, MascheraQr::m0);
  if (matrice.versione() >= 7) draw_version(matrice);
}

void draw_format_bits(MatriceQr& matrice, LivelloQr livello, MascheraQr maschera) {
  std::uint32_t data = level_bits(livello) << 3 | static_cast<std::uint32_t>(maschera);
  std::uint32_t rem = data;
  // Ten division steps leave the 10-bit remainder that follows the 5 data bits. With level M and
  // mask m0 both are 0, and the XOR below still yields 0x5412 instead of a blank field.
  for (int i = 0; i < 10; ++i) rem = (rem << 1) ^ ((rem >> 9) * 0x537);
  std::uint32_t bits = (data << 10 | rem) ^ 0x5412;
  int lato = matrice.lato();

  // Beside the top-left finder: down column 8, then left along row 8, skipping the timing lines.
  for (int i = 0; i <= 5; ++i) matrice.set_function_module(i, 8, bit(bits, i));
  matrice.set_function_module(7, 8, bit(bits, 6));
  matrice.set_function_module(8, 8, bit(bits, 7));
  matrice.set_function_module(8, 7, bit(bits, 8));
  for (int i = 9; i < 15; ++i) matrice.set_function_module(8, 14 - i, bit(bits, i));

  // The copy split between the other two finders.
  for (int i = 0; i < 8; ++i) matrice.set_function_module(8, lato - 1 - i, bit(bits, i));
  for (int i = 8; i < 15; ++i) matrice.set_function_module(lato - 15 + i, 8, bit(bits, i));
  // This module is dark whatever the level and mask. The column copy above starts one row below
  // it, at lato - 7.
  matrice.set_function_module(lato - 8, 8, true);
}

void draw_codewords(MatriceQr& matrice, std::span<const std::uint8_t> codewords) {
  int lato = matrice.lato();
  std::size_t total_bits = codewords.size() * 8;
  std::size_t i = 0;
  for (int right = lato - 1; right >= 1; right -= 2) {
    // Shifts the remaining pairs by one, so they become 5-4, 3-2 and 1-0 and column 0 is still
    // reached.
    if (right == 6) right = 5;  // the vertical timing line
    // Directions alternate from pair to pair. With side 21, right = 20 goes up, because 21 & 2 is
    // 0, and right = 18 goes down, because 19 & 2 is 2.
    bool upward = ((right + 1) & 2) == 0;
    for (int vert = 0; vert < lato; ++vert) {
      int r = upward ? lato - 1 - vert : vert;
      for (int j = 0; j < 2; ++j) {
        int c = right - j;
        // Function modules use up no bit. Once the codewords run out, the remaining modules keep
        // their value; bits beyond the free modules are not drawn.
        if (matrice.di_funzione(r, c) || i >= total_bits) continue;
        // Each codeword goes in from its highest bit: i = 0 takes bit 7 of the first byte, i = 8
        // bit 7 of the second.
        matrice.set_module(r, c, bit(codewords[i >> 3], 7 - static_cast<int>(i & 7)));
        ++i;
      }
    }
  }
}

void apply_mask(MatriceQr& matrice, MascheraQr maschera) {
  for (int r = 0; r < matrice.lato(); ++r)
    for (int c = 0; c < matrice.lato(); ++c)
      if (!matrice.di_funzione(r, c) && mask_inverts(maschera, r, c)) matrice.flip_module(r, c);
}

}  // namespace qv::regole::detail
