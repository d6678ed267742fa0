/*
 * Replies with the account's own address, converted to text, and its username, both from one load
 * of the identity. If the identity cannot be loaded the reply is an error, not empty fields.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/client.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/store/account/identita.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_me(const Contesto&, argomenti::qv_client_me a) {
  return with_client(a.nucleo, [](qv::client::Client& client) {
    auto identita = qv::client::load_own_identity(client);
    if (!identita) return guaio_reply(guaio_from_client_error(identita.error()));
    return ok_object(varco::Oggetto()
                         .text("address", protocol::address_to_text(identita->address))
                         .text("username", identita->username));
  });
}

}  // namespace qv::desktop::comandi
