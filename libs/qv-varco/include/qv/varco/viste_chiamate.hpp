#pragma once
// Calls as the interface reads them. The flags of screens and participants are written only
// when true, the screen list only when it holds something; the rest always (null, []).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qv/chiamata/vista/call_view.hpp"
#include "qv/client/registro_chiamate.hpp"
#include "qv/protocol/servizio/richieste_api.hpp"
#include "qv/varco/guaio.hpp"

namespace qv::varco {

// The call log's entries are the engine's own records.
using client::CallLogItem;

json::Value call_view_json(const chiamata::CallView& view);
// The ICE servers as the service issues them; their expiry is written "scadenza_s".
json::Value server_ice_json(const protocol::ConfigurazioneIce& view);
json::Value call_log_item_json(const CallLogItem& item);

json::Value reply_json_call_view(Esito<chiamata::CallView> esito);
json::Value reply_json_server_ice(Esito<protocol::ConfigurazioneIce> esito);
json::Value reply_json_ice_policy(Esito<bool> esito);  // {"relay_solo": ...}
json::Value reply_json_call_log(Esito<std::vector<CallLogItem>> esito);

}  // namespace qv::varco
