/*
 * Adds a chosen file as a sticker, with an optional emoji, and replies with the string the facade
 * returns. The choice is resolved to a path first, and the file is checked before the facade is
 * asked to add it.
 */
#include "comandi/adesivi.hpp"
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "media/scelte.hpp"
#include "qv/client/facciata/adesivi.hpp"
#include "qv/crypto/expected.hpp"

namespace qv::desktop::comandi {

// A choice is used up only by a sticker that was added.
protocol::json::Value qv_client_aggiungi_sticker(const Contesto&, argomenti::qv_client_aggiungi_sticker a) {
  auto scelta = scelta_path(a.scelte, a.scelta, a.scelte.adesso());
  if (!scelta) return error_reply(kSceltaScaduta);
  const auto emoji = clean_emoji(a.emoji);
  auto risposta = varco::reply_json_string(run_client_body(a.nucleo, [&](qv::client::Client& client) -> Esito<std::string> {
    if (auto visto = sticker_file_check(scelta->percorso); !visto) return std::unexpected(guaio_from_text(visto.error()));
    std::optional<std::string_view> testo;
    // `testo` only views the text in `emoji`, which is declared outside the lambda and so outlasts
    // the call.
    if (emoji) testo = *emoji;
    return dal_client(client::add_sticker(client, scelta->percorso, testo));
  }));
  if (is_success(risposta)) (void)forget_scelta(a.scelte, a.scelta);
  return risposta;
}

}  // namespace qv::desktop::comandi
