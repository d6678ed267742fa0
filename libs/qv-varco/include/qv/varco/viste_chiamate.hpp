#pragma once
// Calls as the interface reads them. The flags of screens and participants are written only
// when true, the screen list only when it holds something; the rest always (null, []).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qv/chiamata/vista/call_view.hpp"
#include "qv/varco/guaio.hpp"

namespace qv::varco {

struct ServerIce {
  std::vector<std::string> urls;
  std::optional<std::string> username;
  std::optional<std::string> credential;
  std::uint64_t scadenza_s = 0;
};

struct CallLogItem {
  std::string id;
  std::string call_id;
  std::optional<std::string> peer;
  std::optional<std::string> chiave_invio;
  std::optional<std::string> nome_mostrato;
  std::optional<std::string> soprannome;
  std::string impronta;
  std::uint64_t cambi_nome_recenti = 0;
  std::optional<std::string> group_id;
  std::optional<std::string> nome_gruppo;
  std::uint64_t at_ms = 0;
  std::string esito;  // "persa", "senza_risposta", "parlata" or "non_riuscita"
  std::optional<std::uint32_t> durata_s;
  bool video = false;
  bool ho_chiamato_io = false;
  bool non_vista = false;
  bool scritta_da_me = false;
};

json::Value call_view_json(const chiamata::CallView& view);
json::Value server_ice_json(const ServerIce& view);
json::Value call_log_item_json(const CallLogItem& item);

json::Value reply_json_call_view(Esito<chiamata::CallView> esito);
json::Value reply_json_server_ice(Esito<ServerIce> esito);
json::Value reply_json_ice_policy(Esito<bool> esito);  // {"relay_solo": ...}
json::Value reply_json_call_log(Esito<std::vector<CallLogItem>> esito);

}  // namespace qv::varco
