#include "comandi/corpo.hpp"
#include "comandi/invito_incollato.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/inviti_e_primo_contatto.hpp"

namespace qv::desktop::comandi {

// Reads only: nothing is asked of the service and nothing is written.
protocol::json::Value qv_client_preview_invite(const Contesto&, argomenti::qv_client_preview_invite a) {
  return with_client(a.nucleo, [&](qv::client::Client&) {
    auto testo = extract_invite_text(a.testo);
    if (!testo) return guaio_reply(guaio_from_client_error(testo.error()));
    auto invito = qv::client::preview_invite_text(*testo);
    if (!invito) return guaio_reply(guaio_from_client_error(invito.error()));
    return ok_object(invite_preview(*invito));
  });
}

}  // namespace qv::desktop::comandi
