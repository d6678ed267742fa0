#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/profilo.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_nome_cambiato_visto(const Contesto&, argomenti::qv_client_nome_cambiato_visto a) {
  return with_engine(a.nucleo, [&](qv::client::Client& motore) { return varco::reply_json_bool(dal_motore(qv::client::nome_cambiato_visto(motore, a.peer))); });
}

}  // namespace qv::desktop::comandi
