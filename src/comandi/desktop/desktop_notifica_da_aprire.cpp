/*
 * Replies with the optional string that the notification state hands over for the notification to
 * open, adding no error path.
 */
#include "comandi/tabella.hpp"
#include "qv/varco/guaio.hpp"
#include "sistema/notifiche.hpp"

namespace qv::desktop::comandi {

protocol::json::Value desktop_notifica_da_aprire(const Contesto&, argomenti::desktop_notifica_da_aprire a) {
  return varco::reply_json_opt_string(a.notifiche.take_notifica_da_aprire());
}

}  // namespace qv::desktop::comandi
