/*
 * Opens the client and starts its session. The true in the reply says only that start_session
 * returned no error; either step failing gives an error reply.
 */
#include "nucleo/client_aperto.hpp"
#include "comandi/risposte.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/client.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_connect(const Contesto&, argomenti::qv_client_connect a) {
  auto aperto = open_facade_client(a.nucleo);
  if (!aperto) return guaio_reply(aperto.error());
  if (auto avviata = qv::client::start_session(aperto->client); !avviata) return guaio_reply(guaio_from_client_error(avviata.error()));
  return ok_reply(protocol::json::Value{true});
}

}  // namespace qv::desktop::comandi
