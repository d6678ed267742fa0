#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"

namespace qv::desktop::comandi {

// The doors and permissions of first contact are not active in this program.
protocol::json::Value qv_client_primo_contatto_attivo(const Contesto&, argomenti::qv_client_primo_contatto_attivo a) {
  return with_client(a.nucleo, [](qv::client::Client&) { return ok_reply(protocol::json::Value{false}); });
}

}  // namespace qv::desktop::comandi
