#pragma once
// The driver's call log commands: the end of an unanswered call sent to a contact, the log's
// entries (as history rows, "riga …", which the driver gathers before the answer), its unseen
// count, and marking it seen; and the one-to-one call signals, sent and received.

#include <functional>
#include <map>
#include <string>

#include <string_view>

#include "qv/protocol/chiamate/segnale_chiamata.hpp"
#include "storie.hpp"

namespace qv::e2e {

// "evento TIPO peer=… call_id=… passo=… device=…|- dati=HEX|-": a call signal as one line.
std::string call_signal_line(std::string_view tipo, std::string_view peer, std::string_view call_id,
                             protocol::SegnaleChiamata passo, std::string_view dati, std::string_view device);

void add_call_log_commands(std::map<std::string, Azione, std::less<>>& tabella);

}  // namespace qv::e2e
