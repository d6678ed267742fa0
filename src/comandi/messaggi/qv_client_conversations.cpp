#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/conversazioni.hpp"
#include "qv/varco/viste_persone.hpp"

namespace qv::desktop::comandi {

// The facade already leaves out hidden chats and the discreet items of locked ones.
protocol::json::Value qv_client_conversations(const Contesto&, argomenti::qv_client_conversations a) {
  return varco::reply_json_chat_list(run_client_body(a.nucleo, [](qv::client::Client& client) {
    return dal_client(client::conversations(client));
  }));
}

}  // namespace qv::desktop::comandi
