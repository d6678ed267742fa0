#pragma once
// The managed states of the message commands, made at core start beside the core they read:
// the unlocked chats, the typing brake and the disappearing-strip memory.

#include <memory>

namespace qv::desktop {

class Nucleo;
class StatiGestiti;

void manage_message_states(StatiGestiti& stati, const std::shared_ptr<Nucleo>& nucleo);

}  // namespace qv::desktop
