/*
 * Runs refuse_door_link as its whole body and creates no link itself.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_link_senza_limite(const Contesto&, argomenti::qv_client_link_senza_limite a) {
  return with_client(a.nucleo, refuse_door_link);
}

}  // namespace qv::desktop::comandi
