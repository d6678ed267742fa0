#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/invii.hpp"

namespace qv::desktop::comandi {

// A name without a chat goes on, a first message; the engine refuses a chat still a request.
protocol::json::Value qv_client_send(const Contesto&, argomenti::qv_client_send a) {
  return varco::reply_json_string(run_client_body(a.nucleo, [&](qv::client::Client& motore) -> Esito<std::string> {
    return dal_motore(client::send_text_blocking(motore, a.peer, std::move(a.body), std::nullopt));
  }));
}

}  // namespace qv::desktop::comandi
