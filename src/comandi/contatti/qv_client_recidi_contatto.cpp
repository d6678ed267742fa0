/*
 * Severs the contact named by the peer argument and replies true, or the facade's failure turned
 * into an interface error by dal_client.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/recisi.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_recidi_contatto(const Contesto&, argomenti::qv_client_recidi_contatto a) {
  return with_client(a.nucleo, [&](qv::client::Client& client) {
    return varco::reply_json_bool(dal_client(qv::client::sever_contact(client, a.peer)));
  });
}

}  // namespace qv::desktop::comandi
