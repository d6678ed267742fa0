#pragma once
// After a voice send failed: whether the note went on its way all the same. The chat's newest
// 50 messages are read for an outgoing one that carries these very audio bytes; a row the
// service refused ("non_inviato") does not count, so its recording goes back for another try.

#include <optional>
#include <string>
#include <string_view>

#include "qv/crypto/bytes.hpp"

namespace qv::client {
class Client;
}

namespace qv::desktop {

inline constexpr std::uint64_t kMessaggiDelRitrovamento = 50;

// `peer` is the chat's address text. None when no such row is found or the page cannot be read.
std::optional<std::string> voice_sent_after_all(qv::client::Client& motore, std::string_view peer, ByteView audio);

}  // namespace qv::desktop
