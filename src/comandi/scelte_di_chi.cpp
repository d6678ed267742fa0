/*
 * Turns words into codes and back through one array, where a word's index is its code, so
 * reordering the array changes the codes.
 */
#include "comandi/scelte_di_chi.hpp"

#include <array>

namespace qv::desktop {
namespace {

constexpr std::array<std::string_view, 3> kParole = {"nessuno", "conosciuti", "chiunque"};

}  // namespace

std::optional<std::uint8_t> code_of_chi(std::string_view parola) {
  for (std::uint8_t i = 0; i < kParole.size(); ++i) {
    if (kParole[i] == parola) return i;
  }
  return std::nullopt;
}

// A code past the table, such as 7, reads as "conosciuti".
std::string_view word_of_chi(std::uint8_t codice) { return codice < kParole.size() ? kParole[codice] : kParole[1]; }

}  // namespace qv::desktop
