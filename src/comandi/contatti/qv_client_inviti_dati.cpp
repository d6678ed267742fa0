#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "nucleo/nucleo.hpp"
#include "qv/client/facciata/inviti_e_primo_contatto.hpp"
#include "qv/varco/inviti.hpp"

namespace qv::desktop::comandi {

// Nothing is asked of the service: use counts stay unknown here.
protocol::json::Value qv_client_inviti_dati(const Contesto&, argomenti::qv_client_inviti_dati a) {
  return with_client(a.nucleo, [&](qv::client::Client& client) {
    auto dati = qv::client::invites_given(client);
    if (!dati) return guaio_reply(guaio_from_client_error(dati.error()));
    return varco::reply_json_invite_links(varco::invite_link_items(*dati, a.nucleo.piattaforma.orologio->unix_ms()));
  });
}

}  // namespace qv::desktop::comandi
