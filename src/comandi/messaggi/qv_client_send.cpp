#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/invii.hpp"

namespace qv::desktop::comandi {

// A name without a chat goes on, a first message; the engine refuses a chat still a request.
protocol::json::Value qv_client_send(const Contesto&, argomenti::qv_client_send a) {
  return varco::reply_json_string(run_client_body(a.nucleo, [&](qv::client::Client& client) -> Esito<std::string> {
    return dal_client(client::queue_text_blocking(client, a.peer, std::move(a.body), std::nullopt));
  }));
}

}  // namespace qv::desktop::comandi
