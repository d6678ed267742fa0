#include "comandi/corpo.hpp"
#include "comandi/guardie_di_gruppo.hpp"
#include "comandi/tabella.hpp"
#include "comandi/vocale_ritrovato.hpp"
#include "media/registratore.hpp"
#include "qv/client/facciata/media_di_gruppo.hpp"
#include "qv/crypto/expected.hpp"

namespace qv::desktop::comandi {

// A failed send counts as done only for a row of this note that the service did not refuse and
// that was written after the note was taken; otherwise the user keeps the recording.
protocol::json::Value qv_client_send_group_voice(const Contesto&, argomenti::qv_client_send_group_voice a) {
  return varco::reply_json_bool(run_group_body(a.nucleo, [&](ClientAperto& aperto) -> Esito<bool> {
    QV_TRY_VOID(refuse_richiesta(*aperto.adattatore, a.group_id));
    const auto preso_ms = client_now_ms(aperto.client);
    return send_recorded_note(
        a.registratore, a.vocale,
        [&](const VocalePronto& nota) -> std::expected<bool, client::ClientError> {
          auto inviato = client::send_group_voice_blocking(aperto.client, a.group_id, std::string(Formato{}.tipo),
                                                           nota.file, nota.durata_ms, nota.onda);
          if (!inviato) return std::unexpected(inviato.error());
          return true;
        },
        [&](const VocalePronto& nota) -> std::optional<bool> {
          if (!voice_sent_to_group_after_all(aperto.client, a.group_id, nota.file, preso_ms)) return std::nullopt;
          return true;
        });
  }));
}

}  // namespace qv::desktop::comandi
