#pragma once
// Whether the session's sound server answers, asked the way its GStreamer elements find it (the
// server libpulse is told of, or its own) but on a loop of our own that is freed with all it made.
// The elements, asked themselves, keep a thread and two descriptors for good each time no server
// answers.

#include <chrono>

namespace qv::desktop {

// A server that has not finished its handshake by then is as good as none for a call.
inline constexpr std::chrono::milliseconds kAttesaDelServerDelSuono{5000};

bool server_del_suono_risponde(std::chrono::milliseconds attesa = kAttesaDelServerDelSuono);

}  // namespace qv::desktop
