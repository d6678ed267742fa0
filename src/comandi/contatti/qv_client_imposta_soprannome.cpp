/*
 * Sets or clears the nickname of a peer, cleaning the text before the client sees it.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/profilo.hpp"
#include "qv/regole/testo/testo_visibile.hpp"

namespace qv::desktop::comandi {

// A name with nothing visible clears the nickname.
protocol::json::Value qv_client_imposta_soprannome(const Contesto&, argomenti::qv_client_imposta_soprannome a) {
  const std::string soprannome = regole::clean_visible_text(a.nome).value_or("");
  return with_client(a.nucleo, [&](qv::client::Client& client) {
    if (auto fatto = qv::client::imposta_soprannome(client, a.peer, soprannome); !fatto) {
      return guaio_reply(guaio_from_client_error(fatto.error()));
    }
    // The cleaned text is returned, not the typed one, so the interface shows what was stored; it
    // is empty after a clearing.
    return ok_reply_text(soprannome);
  });
}

}  // namespace qv::desktop::comandi
