#pragma once
// The names the desktop gives a person, as the window gives them: its notices, its call windows
// and the errors it builds name her the way her chat is named in the list.

#include <string>

#include "qv/client/facciata/conversazioni.hpp"

namespace qv::desktop {

// The name the person chose for the chat, or the one the contact shows of itself with "…" when
// it was cut short; blanks are none.
std::string chosen_name(const qv::client::ConversationSummary& c);

// The name the chat goes by: the chosen one, its user name, then the tag of its fingerprint, as a
// placeholder user name tells no more than that.
std::string shown_name(const qv::client::ConversationSummary& c);

}  // namespace qv::desktop
