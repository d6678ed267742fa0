#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/bozze.hpp"

namespace qv::desktop::comandi {

// The id is not checked: a draft kept under an id that names no group stays under it.
protocol::json::Value qv_client_set_group_draft(const Contesto&, argomenti::qv_client_set_group_draft a) {
  return varco::reply_json_bool(run_client_body(a.nucleo, [&](qv::client::Client& client) {
    return dal_client(client::set_group_draft(client, a.group_id, a.text));
  }));
}

}  // namespace qv::desktop::comandi
