/*
 * Passes `pronto` to the facade's forget_uploaded_blocking and replies with its boolean; the
 * lambda builds the whole reply itself, inside with_client.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/allegati.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_dimentica_caricato(const Contesto&, argomenti::qv_client_dimentica_caricato a) {
  return with_client(a.nucleo, [&](qv::client::Client& client) {
    return varco::reply_json_bool(client::forget_uploaded_blocking(client, a.pronto));
  });
}

}  // namespace qv::desktop::comandi
