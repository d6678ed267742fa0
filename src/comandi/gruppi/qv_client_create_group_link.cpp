/*
 * Makes a joining link for a group and replies with it under "link". The guard runs first, so a
 * refused group never reaches the making of a link.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "comandi/guardie_di_gruppo.hpp"
#include "qv/client/client.hpp"
#include "qv/client/facciata/link_di_gruppo.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/varco/oggetto.hpp"

namespace qv::desktop::comandi {

// Only a group the user manages hands out a link, and only an administrator's.
protocol::json::Value qv_client_create_group_link(const Contesto&, argomenti::qv_client_create_group_link a) {
  auto link = run_group_body(a.nucleo, [&](ClientAperto& aperto) -> Esito<std::string> {
    QV_TRY_VOID(managed_group(aperto.client, a.group_id));
    return dal_client(client::make_group_link(aperto.client, a.group_id, qv::client::now_ms(aperto.client)));
  });
  if (!link) return guaio_reply(link.error());
  varco::Oggetto risposta;
  risposta.text("link", *link);
  // Must follow risposta.text, which still needs the characters; the error path has already
  // returned, with no link to wipe.
  secure_wipe(link->data(), link->size());
  return ok_object(std::move(risposta));
}

}  // namespace qv::desktop::comandi
