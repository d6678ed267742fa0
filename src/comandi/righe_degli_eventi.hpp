#pragma once
// The events about one message row carry that row under `riga`, as the history shows it, so that
// the window applies a received, queued, sent, edited or deleted message with no command of its
// own. Rows of chats under discretion and of groups still awaiting our answer are never attached:
// the window asks for those through the history, which applies their rules.

#include <string_view>
#include <vector>

#include "comandi/pagina_di_storia.hpp"
#include "nucleo/pompa.hpp"
#include "qv/protocol/json/value.hpp"

namespace qv::desktop {

class Nucleo;

// Each kind that carries a row, the member that names the row, and whether it is a group's.
struct EventoConRiga {
  std::string_view tipo;
  std::string_view membro;
  bool di_gruppo;
};
const std::vector<EventoConRiga>& events_with_rows();

// Adds `riga` to each event of the array that names a row the history shows; a row that is gone
// or not shown leaves its event as it was.
void attach_event_rows(protocol::json::Value& eventi, const Nucleo& nucleo, const VetrinaDellaStoria& vetrina,
                       DiscrezioneDelLotto& lotto);

}  // namespace qv::desktop
