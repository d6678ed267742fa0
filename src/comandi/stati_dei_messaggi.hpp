#pragma once
// The managed states of the message commands, made at core start beside the core they read:
// the unlocked chats, the typing brake, the disappearing-strip memory, the media registry
// (told of the opened-files registry, when there is one), the file choices and the link
// previews.

#include <memory>

namespace qv::desktop {

class Nucleo;
class RegistroAperti;
class StatiGestiti;

void manage_message_states(StatiGestiti& stati, const std::shared_ptr<Nucleo>& nucleo,
                           std::shared_ptr<RegistroAperti> aperti = nullptr);

}  // namespace qv::desktop
