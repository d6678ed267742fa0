#pragma once
// The capture rule joined to the media registry: what the rule decides reaches the registry's
// protected items, and the registry's protected items of the open chat hold the window.

#include "media/registro_media.hpp"
#include "viste/protezione.hpp"

namespace qv::desktop {

// Both are managed states that live as long as the program: the rule keeps a reference.
void join_protection_to_registry(Protezione& protezione, RegistroMedia& registro);

}  // namespace qv::desktop
