/*
 * Replies with the identifier of this device in its text form, or with the facade's error when it
 * cannot be had.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/client.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_this_device(const Contesto&, argomenti::qv_client_this_device a) {
  return with_client(a.nucleo, [](qv::client::Client& client) {
    auto id = qv::client::this_device_id(client);
    if (!id) return guaio_reply(guaio_from_client_error(id.error()));
    return ok_reply_text(id->text());
  });
}

}  // namespace qv::desktop::comandi
