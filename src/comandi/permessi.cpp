/*
 * Decides whether a window may run a command: a binary search finds the command's entry, then the
 * window's label is matched against the patterns that entry allows. A foreign origin, an unlisted
 * command or an unmatched label gives false.
 */
#include "comandi/permessi.hpp"

#include <algorithm>

namespace qv::desktop {

bool window_pattern_matches(std::string_view pattern, std::string_view etichetta) {
  // Backtracking over the last star: enough for patterns with a handful of stars.
  std::size_t p = 0, e = 0, stella = std::string_view::npos, ripresa = 0;
  while (e < etichetta.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      stella = p++;
      ripresa = e;
    } else if (p < pattern.size() && pattern[p] == etichetta[e]) {
      ++p;
      ++e;
    } else if (stella != std::string_view::npos) {
      // The last star takes one more character and the pattern resumes just after it. With "a*bc"
      // on "abbc", c fails against the second b, ripresa goes from 1 to 2, and "bc" then matches
      // the end.
      p = stella + 1;
      e = ++ripresa;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool command_permitted(std::string_view comando, std::string_view finestra, bool origine_propria) {
  if (!origine_propria) return false;
  const auto* fine = kTabellaDeiPermessi.end();
  const auto* voce = std::lower_bound(kTabellaDeiPermessi.begin(), fine, comando,
                                      [](const VocePermessi& v, std::string_view c) { return v.comando < c; });
  if (voce == fine || voce->comando != comando) return false;
  return (voce->principale && window_pattern_matches(kFinestraPrincipale, finestra)) ||
         (voce->chiamata && window_pattern_matches(kFinestreDiChiamata, finestra));
}

}  // namespace qv::desktop
