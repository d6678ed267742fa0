/*
 * Confirms a peer's safety number against this account's own key, under the engine that
 * with_engine supplies.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/client/facciata/identita_propria.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_conferma_numero(const Contesto&, argomenti::qv_client_conferma_numero a) {
  return with_engine(a.nucleo, [&](qv::client::Client& motore) {
    // The confirmation takes our address and identity beside the peer's number, so without them it
    // is not tried.
    auto nostra = qv::client::own_account_key(motore);
    if (!nostra) return guaio_reply(guaio_from_client_error(nostra.error()));
    return varco::reply_json_bool(dal_motore(
        qv::client::confirm_safety_number(motore.engine(), nostra->address, nostra->identity, a.peer, a.numero)));
  });
}

}  // namespace qv::desktop::comandi
