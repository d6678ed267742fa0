/*
 * Tells whether the opened client holds an identity of its own. A client that does not open gives
 * an error, not false.
 */
#include "nucleo/client_aperto.hpp"
#include "comandi/risposte.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/client.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_is_registered(const Contesto&, argomenti::qv_client_is_registered a) {
  auto aperto = open_facade_client(a.nucleo);
  if (!aperto) return guaio_reply(aperto.error());
  return ok_reply(protocol::json::Value{qv::client::has_own_identity(aperto->client)});
}

}  // namespace qv::desktop::comandi
