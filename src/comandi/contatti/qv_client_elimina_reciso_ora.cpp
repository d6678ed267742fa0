/*
 * Destroys a severed contact at once and replies whether anything was destroyed.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "media/scomparsa.hpp"
#include "qv/client/facciata/recisi.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_elimina_reciso_ora(const Contesto&, argomenti::qv_client_elimina_reciso_ora a) {
  return with_client(a.nucleo, [&](qv::client::Client& client) {
    auto distrutto = qv::client::destroy_severed_now(client, a.peer);
    if (!distrutto) return guaio_reply(guaio_from_client_error(distrutto.error()));
    // The timer choice kept in memory goes only along with the contact: a false result is a
    // success that leaves it in place.
    if (*distrutto) forget_timer_choice(a.memoria, TipoDiChat::Persona, a.peer);
    return ok_reply(protocol::json::Value{*distrutto});
  });
}

}  // namespace qv::desktop::comandi
