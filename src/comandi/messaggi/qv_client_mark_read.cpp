#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/storia.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_mark_read(const Contesto&, argomenti::qv_client_mark_read a) {
  return varco::reply_json_bool(run_client_body(a.nucleo, [&](qv::client::Client& motore) {
    return dal_motore(client::mark_read(motore, a.peer, a.fino_a_ms));
  }));
}

}  // namespace qv::desktop::comandi
