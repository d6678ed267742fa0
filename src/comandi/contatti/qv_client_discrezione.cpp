/*
 * Reads the privacy settings of one chat and reduces them to the four fields the interface sees.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "comandi/vista_discrezione.hpp"
#include "qv/client/facciata/discrezione.hpp"
#include "qv/crypto/expected.hpp"

namespace qv::desktop::comandi {

varco::DiscrezioneView discrezione_view(const protocol::Discrezione& d) {
  // ripristinata tells only whether an epoch is recorded, not which: an epoch of 0 would still
  // give true.
  return {.nascosta = d.nascosta,
          .chat_bloccata = d.chat_bloccata,
          .ripristinata = d.ripristinata_all_epoca.has_value(),
          .anteprima = d.anteprima};
}

// A chat without settings of its own answers the defaults.
protocol::json::Value qv_client_discrezione(const Contesto&, argomenti::qv_client_discrezione a) {
  return varco::reply_json_discrezione(run_client_body(a.nucleo, [&](qv::client::Client& client) -> Esito<varco::DiscrezioneView> {
    // On failure QV_TRY leaves the lambda with the error, which reply_json_discrezione then
    // receives in place of a view.
    QV_TRY(auto d, dal_client(qv::client::chat_discrezione(client, a.peer)));
    return discrezione_view(d);
  }));
}

}  // namespace qv::desktop::comandi
