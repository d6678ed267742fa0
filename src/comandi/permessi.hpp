#pragma once
// Which windows may call which commands. The table is generated from comandi.def, its keys
// in ascending byte order: the interface's commands and the shell's two event commands.
// Every entry is for pages of the application's own origin only.

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "sistema/guscio/etichette.hpp"

namespace qv::desktop {

struct VocePermessi {
  std::string_view comando;
  bool principale;  // the pattern "principale"
  bool chiamata;    // the pattern "chiamata-*"
};

inline constexpr std::size_t kChiaviDeiPermessi = 221;
extern const std::array<VocePermessi, kChiaviDeiPermessi> kTabellaDeiPermessi;

// A glob over the whole label: "*" matches any run of characters, the rest itself.
bool window_pattern_matches(std::string_view pattern, std::string_view etichetta);

// The shell's test before the dispatcher runs: the command is listed, the page is of the
// application's own origin and one of the command's window patterns matches the label.
bool command_permitted(std::string_view comando, std::string_view finestra, bool origine_propria);

}  // namespace qv::desktop
