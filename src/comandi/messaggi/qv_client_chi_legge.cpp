/*
 * Asks the facade who reads the chat with `peer` and replies with that card as a view; a facade
 * error is turned into a guaio reply.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/chi_legge.hpp"
#include "qv/varco/persone.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_chi_legge(const Contesto&, argomenti::qv_client_chi_legge a) {
  return with_client(a.nucleo, [&](qv::client::Client& client) {
    auto scheda = qv::client::who_reads(client, a.peer);
    if (!scheda) return guaio_reply(guaio_from_client_error(scheda.error()));
    return varco::reply_json_chi_legge(varco::chi_legge_view(*scheda));
  });
}

}  // namespace qv::desktop::comandi
