/*
 * Replies with the count that unread_in_group gives for the group id as it came, or with its
 * error.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "comandi/guardie_di_gruppo.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_group_unread(const Contesto&, argomenti::qv_client_group_unread a) {
  return varco::reply_json_u32(
      run_group_body(a.nucleo, [&](ClientAperto& aperto) { return unread_in_group(aperto, a.group_id); }));
}

}  // namespace qv::desktop::comandi
