#pragma once
// The call view as the interface gets it, emitted or asked for: the chat's no-screenshots
// setting on it, and a one-to-one peer whose chat is hidden or locked shown as the program, any
// other named as the chat list names the contact.

#include "qv/chiamata/vista/call_view.hpp"

namespace qv::desktop {

class Nucleo;
class Protezione;

namespace chiamate {

inline constexpr std::string_view kPariDiscreto = "Morvane";

// Without a core the peer is hidden; without the protection no chat is protected.
chiamata::CallView view_for_the_interface(chiamata::CallView vista, const Nucleo* nucleo, Protezione* protezione);

}  // namespace chiamate
}  // namespace qv::desktop
