#pragma once
// A name someone gave, as the views show it.

#include <optional>
#include <string>
#include <string_view>

#include "qv/regole/testo/testo_visibile.hpp"

namespace qv::varco {

// Its display form, marked with "…" where that cut it short; none when nothing visible is left.
inline std::optional<std::string> shown_name_form(std::string_view nome) {
  auto forma = regole::clean_visible_text(nome);
  if (!forma) return forma;
  return regole::with_cut_mark(*forma, regole::display_form_cuts(nome));
}

}  // namespace qv::varco
