#pragma once
// A start that is refused before the main window exists. Started from a menu or at login, the
// program has no terminal a person reads: the refusal is shown in a plain window of its own too.

#include <string>

namespace qv::desktop {

// Writes `riga` to standard error and, where there is a display, shows the same words in a message
// window until the person closes it (the program's name at the line's start left out).
void tell_refusal_at_start(const std::string& riga);

}  // namespace qv::desktop
