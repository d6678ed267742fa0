/*
 * Lists the severed contacts, one view for each and in the client's order. With none the reply is
 * an empty array, while a failed read is an error.
 */
#include "comandi/corpo.hpp"
#include "comandi/recisi_vista.hpp"
#include "comandi/tabella.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_contatti_recisi(const Contesto&, argomenti::qv_client_contatti_recisi a) {
  return with_client(a.nucleo, [](qv::client::Client& client) {
    auto recisi = qv::client::contatti_recisi(client);
    if (!recisi) return guaio_reply(guaio_from_client_error(recisi.error()));
    protocol::json::Value::Array voci;
    for (const auto& reciso : *recisi) voci.push_back(severed_contact_view(reciso));
    return ok_reply(protocol::json::Value{std::move(voci)});
  });
}

}  // namespace qv::desktop::comandi
