#pragma once
// Whether the session's sound server answers, asked the way its GStreamer elements find it (the
// server libpulse is told of, or its own) but on a loop of our own that is freed with all it made.
// The elements, asked themselves, keep a thread and two descriptors for good each time no server
// answers.

namespace qv::desktop {

bool server_del_suono_risponde();

}  // namespace qv::desktop
