#pragma once
// Whether a conversation bans screenshots, as the core keeps it: asked when a chat comes on
// screen and when a call's chat does.

#include <optional>
#include <string_view>

namespace qv::desktop {

class Nucleo;

namespace comandi {

// "group:" and a group's id, or a peer. None when that cannot be told (the core closed, an
// unknown or malformed group, a failed lookup): the protected set then stays as it was.
std::optional<bool> conversation_niente_schermate(const Nucleo& nucleo, std::string_view chiave);

}  // namespace comandi
}  // namespace qv::desktop
