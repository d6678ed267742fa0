/*
 * Sends a new poll to a group. The request check comes first, then the check of question and
 * options, and only what passes both reaches the engine; a refusal carries the text the check
 * gave.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "comandi/guardie_di_gruppo.hpp"
#include "qv/client/facciata/messaggi_di_gruppo.hpp"
#include "qv/crypto/expected.hpp"
#include "lib/controlli.hpp"
#include "qv/regole/testo/caratteri.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_send_poll(const Contesto&, argomenti::qv_client_send_poll a) {
  return varco::reply_json_bool(run_group_body(a.nucleo, [&](ClientAperto& aperto) -> Esito<bool> {
    QV_TRY_VOID(refuse_richiesta(*aperto.adattatore, a.group_id));
    auto risposte = check_new_poll(a.question, a.options);
    if (!risposte) return std::unexpected(guaio_from_text(std::move(risposte.error())));
    // The options sent are those the check returned, while the question is trimmed here.
    std::string domanda(regole::trim_white_space(a.question));
    return dal_client(client::send_poll_blocking(aperto.client, a.group_id, std::move(domanda), std::move(*risposte), a.multiple));
  }));
}

}  // namespace qv::desktop::comandi
