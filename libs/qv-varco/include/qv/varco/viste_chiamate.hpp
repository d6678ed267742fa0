#pragma once
// Calls as the interface reads them. The flags of screens and participants are written only
// when true, the screen list only when it holds something; the rest always (null, []).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qv/varco/guaio.hpp"

namespace qv::varco {

struct SchermoView {
  bool mio = false;
  std::string nome;
  std::string impronta;
  std::optional<std::uint64_t> conn;
  std::optional<std::string> mid;
  bool protetto = false;
};

struct PartecipanteView {
  std::string nome;
  std::string impronta;
  std::optional<std::uint64_t> conn;
  bool connessa = false;
  bool con_video = false;
  bool condivide = false;
  bool vede_lo_schermo = false;
  bool guarda_il_mio = false;
  bool dal_browser = false;
};

struct ChiamataDiGruppoView {
  std::string group_id;
  std::string nome;
  std::optional<std::string> da;
  std::vector<PartecipanteView> partecipanti;
  std::optional<std::string> dettaglio;
  std::optional<std::string> dettaglio_chi;
  std::uint32_t massimo = 0;
  std::uint32_t colonne = 0;
};

struct CallView {
  std::string fase = "libera";
  std::optional<std::string> call_id;
  std::optional<std::string> peer;
  bool video = false;
  std::string avanzamento = "libera";
  std::optional<std::string> dettaglio;
  std::optional<std::uint64_t> connessa_ms;
  bool muto = false;
  bool altoparlante = false;
  bool con_video = false;
  bool video_spento = false;
  bool frontale = false;
  bool si_vede_l_altro = false;
  std::optional<std::string> ultima_fine;
  std::optional<ChiamataDiGruppoView> gruppo;
  std::vector<SchermoView> schermi;
  bool schermo_possibile = false;
  std::optional<std::string> schermo_perche_no;
  bool velo = false;
  bool niente_schermate = false;
};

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

json::Value call_view_json(const CallView& view);
json::Value server_ice_json(const ServerIce& view);
json::Value call_log_item_json(const CallLogItem& item);

json::Value reply_json_call_view(Esito<CallView> esito);
json::Value reply_json_server_ice(Esito<ServerIce> esito);
json::Value reply_json_ice_policy(Esito<bool> esito);  // {"relay_solo": ...}
json::Value reply_json_call_log(Esito<std::vector<CallLogItem>> esito);

}  // namespace qv::varco
