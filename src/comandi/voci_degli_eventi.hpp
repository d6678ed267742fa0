#pragma once
// The events that change a chat's line in the chat list carry that line under `voce`, as the
// list shows it, so that the window redraws the one line with no command of its own. A locked
// chat carries only its unread count, under `non_letti`, which its line shows too: the window
// reads the rest of its line through the list. A hidden chat carries nothing.
// A message of a group carries the group's unread count under `non_letti`, as the group list
// counts it: the window shows the core's count, whether its list was read before the event or
// after.

#include <string_view>
#include <vector>

#include "qv/protocol/json/value.hpp"

namespace qv::desktop {

class Nucleo;

// The kinds that carry a line, each naming its chat under `peer`; in ascending byte order.
const std::vector<std::string_view>& events_with_entries();

// Adds `voce` to each event of the array whose chat the list shows, and `non_letti` to each
// event of a locked chat and each message of a group; each is read once per chat or group in
// the batch, as it stands after all of it.
void attach_event_entries(protocol::json::Value& eventi, const Nucleo& nucleo);

}  // namespace qv::desktop
