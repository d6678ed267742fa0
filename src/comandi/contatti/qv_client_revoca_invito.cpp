#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/inviti_e_primo_contatto.hpp"
#include "qv/varco/inviti.hpp"

namespace qv::desktop::comandi {

// Only an invite of the list of invites given can be revoked from here.
protocol::json::Value qv_client_revoca_invito(const Contesto&, argomenti::qv_client_revoca_invito a) {
  return with_client(a.nucleo, [&](qv::client::Client& client) {
    if (auto dato = varco::invite_link_by_digest(qv::client::invites_given(client), a.digest); !dato) {
      return guaio_reply(dato.error());
    }
    return varco::reply_json_bool(dal_client(qv::client::revoke_invite(client, a.digest)));
  });
}

}  // namespace qv::desktop::comandi
