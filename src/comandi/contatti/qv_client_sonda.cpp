#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/client.hpp"

namespace qv::desktop::comandi {

// The page asks as a call is about to start: a frozen service is then told within 6 s.
protocol::json::Value qv_client_sonda(const Contesto&, argomenti::qv_client_sonda a) {
  return with_client(a.nucleo, [](qv::client::Client& client) {
    qv::client::probe_session(client);
    return ok_reply(protocol::json::Value{true});
  });
}

}  // namespace qv::desktop::comandi
