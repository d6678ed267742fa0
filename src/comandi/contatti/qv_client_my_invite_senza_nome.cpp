/*
 * Makes an invite through my_invite_senza_nome and replies with what link_quadretto builds from
 * it. A profile name is still required, and is passed on.
 */
#include "comandi/corpo.hpp"
#include "comandi/quadretto_del_link.hpp"
#include "comandi/tabella.hpp"
#include "nucleo/nucleo.hpp"
#include "qv/client/facciata/codice_da_mostrare.hpp"
#include "qv/regole/testo/caratteri.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_my_invite_senza_nome(const Contesto&, argomenti::qv_client_my_invite_senza_nome a) {
  return with_client(a.nucleo, [&](qv::client::Client& client) {
    auto nome = profile_name(client);
    if (!nome) return std::move(nome).error();
    // White space is trimmed from both ends of the name before the client receives it.
    auto invito = qv::client::my_invite_senza_nome(client, regole::trim_white_space(*nome),
                                                   a.nucleo.piattaforma.orologio->unix_ms());
    if (!invito) return guaio_reply(guaio_from_client_error(invito.error()));
    return link_quadretto(*invito, true);
  });
}

}  // namespace qv::desktop::comandi
