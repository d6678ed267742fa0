#pragma once
// The working matrix of one encoding: the modules and the marks of the function modules
// (finders, separators, timing, alignment, format and version), which data placement and
// masking leave alone.

#include <cstdint>
#include <span>
#include <vector>

#include "qv/regole/quadretto/quadretto.hpp"

namespace qv::regole::detail {

class MatriceQr {
 public:
  explicit MatriceQr(std::uint32_t versione);

  int lato() const { return lato_; }
  std::uint32_t versione() const { return versione_; }
  bool scuro(int riga, int colonna) const { return moduli_[indice(riga, colonna)] != 0; }
  bool di_funzione(int riga, int colonna) const { return funzione_[indice(riga, colonna)] != 0; }
  void set_function_module(int riga, int colonna, bool scuro);
  void set_module(int riga, int colonna, bool scuro) { moduli_[indice(riga, colonna)] = scuro; }
  void flip_module(int riga, int colonna) { moduli_[indice(riga, colonna)] ^= 1; }

 private:
  std::size_t indice(int riga, int colonna) const {
    return static_cast<std::size_t>(riga) * static_cast<std::size_t>(lato_) + static_cast<std::size_t>(colonna);
  }

  std::uint32_t versione_;
  int lato_;
  std::vector<std::uint8_t> moduli_;
  std::vector<std::uint8_t> funzione_;
};

// Every function pattern, with format bits of mask 0 holding their places.
void draw_function_patterns(MatriceQr& matrice, LivelloQr livello);
// The 9 x 9 square around the centre, clipped to the matrix, separators included.
void draw_finder_pattern(MatriceQr& matrice, int riga, int colonna);
void draw_format_bits(MatriceQr& matrice, LivelloQr livello, MascheraQr maschera);
// The codewords in zig-zag order, most significant bit first; modules left over stay light.
void draw_codewords(MatriceQr& matrice, std::span<const std::uint8_t> codewords);
// The mask's XOR over every data module: applied twice it undoes itself.
void apply_mask(MatriceQr& matrice, MascheraQr maschera);
// The matrix's score with the mask and its format bits in place; the mask is removed again.
std::uint32_t mask_penalty(MatriceQr& matrice, LivelloQr livello, MascheraQr maschera);

}  // namespace qv::regole::detail
