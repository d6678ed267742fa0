/*
 * Accepts a line for the log by its length and by each byte lying from 0x20 to 0x7E, so a newline
 * or a tab is refused.
 */
#include "comandi/riga_del_diario.hpp"

#include <algorithm>
#include <cstddef>

namespace qv::desktop::comandi {

namespace {

constexpr std::size_t kRigaDelDiarioAlPiu = 200;

}  // namespace

bool loggable_line(std::string_view riga) {
  return !riga.empty() && riga.size() <= kRigaDelDiarioAlPiu &&
         std::ranges::all_of(riga, [](char c) { return c >= 0x20 && c <= 0x7E; });
}

}  // namespace qv::desktop::comandi
