#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/riservatezza.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_riparti_dal_registro(const Contesto&, argomenti::qv_client_riparti_dal_registro a) {
  return with_engine(a.nucleo, [&](qv::client::Client& motore) { return varco::reply_json_u64(dal_motore(qv::client::riparti_dal_registro(motore))); });
}

}  // namespace qv::desktop::comandi
