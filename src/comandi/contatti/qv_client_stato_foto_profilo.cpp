/*
 * Reads the state of the profile photo from the facade and replies with its fields under their own
 * names, or with the facade's error when the state cannot be read.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/foto_profilo_stato.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_stato_foto_profilo(const Contesto&, argomenti::qv_client_stato_foto_profilo a) {
  return with_client(a.nucleo, [](qv::client::Client& client) {
    auto stato = qv::client::stato_foto_profilo(client);
    if (!stato) return guaio_reply(guaio_from_client_error(stato.error()));
    return ok_object(
        varco::Oggetto().flag("c_e", stato->c_e).text("chi", stato->chi).u64("foto_versione", stato->foto_versione));
  });
}

}  // namespace qv::desktop::comandi
