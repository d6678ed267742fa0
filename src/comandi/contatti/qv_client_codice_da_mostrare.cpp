/*
 * Asks the client for a code made with the profile name and the current time, then hands it to
 * link_quadretto, which builds the reply. Without a profile name the client is not asked for a
 * code.
 */
#include "comandi/corpo.hpp"
#include "comandi/quadretto_del_link.hpp"
#include "comandi/tabella.hpp"
#include "nucleo/nucleo.hpp"
#include "qv/client/facciata/codice_da_mostrare.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_codice_da_mostrare(const Contesto&, argomenti::qv_client_codice_da_mostrare a) {
  return with_client(a.nucleo, [&](qv::client::Client& client) {
    auto nome = profile_name(client);
    if (!nome) return std::move(nome).error();
    auto invito = qv::client::code_to_show(client, *nome, a.nucleo.piattaforma.orologio->unix_ms());
    if (!invito) return guaio_reply(guaio_from_client_error(invito.error()));
    return link_quadretto(*invito, false);
  });
}

}  // namespace qv::desktop::comandi
