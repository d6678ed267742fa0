#pragma once
// The call window's ties to the calls: where its media stack's reports go, and what its close
// button does.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "chiamate/media_della_finestra.hpp"

namespace qv::desktop {

class Nucleo;
struct Chiamate;

namespace chiamate {

// Signals and counters go to the router as the window's commands route them; each connection's
// policy is decided from the account behind `nucleo` and recorded in the connection table.
// `chiamate` answers none until the calls exist, and what comes before is dropped (relays only
// for a policy); `nucleo` is also where checks log.
RapportiDeiMedia reports_to_the_calls(std::function<Chiamate*()> chiamate, std::function<Nucleo*()> nucleo,
                                      std::function<void(std::string)> log_line,
                                      std::function<std::optional<webrtc::ConfigurazioneIce>(std::uint64_t conn)> server_per);

// The close button of the current call window while a call, one-to-one or of a group, is under
// way hangs the call up and answers true: the window stays for now. Any other window, or no call, answers false.
bool hang_up_on_close(Chiamate& chiamate, std::string_view etichetta);

}  // namespace chiamate
}  // namespace qv::desktop
