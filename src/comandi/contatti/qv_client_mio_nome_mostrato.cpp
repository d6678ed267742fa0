/*
 * Replies with the account's own displayed name, cleaned for display.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/profilo.hpp"
#include "qv/regole/testo/testo_visibile.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_mio_nome_mostrato(const Contesto&, argomenti::qv_client_mio_nome_mostrato a) {
  return with_client(a.nucleo, [](qv::client::Client& client) {
    auto nome = qv::client::own_profile(client);
    if (!nome) return guaio_reply(guaio_from_client_error(nome.error()));
    // A name that is not set and one with nothing visible both become null; only a failed read is
    // an error.
    return varco::reply_json_opt_string(*nome ? regole::clean_visible_text(**nome) : std::nullopt);
  });
}

}  // namespace qv::desktop::comandi
