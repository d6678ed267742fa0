#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "comandi/guardie_di_gruppo.hpp"
#include "nucleo/gruppi_in_richiesta.hpp"
#include "qv/client/facciata/storia.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/varco/viste_messaggi.hpp"

namespace qv::desktop::comandi {

// Taken as stored: a deleted message, or a timed one not yet swept, is the last like any other.
protocol::json::Value qv_client_group_last(const Contesto&, argomenti::qv_client_group_last a) {
  return varco::reply_json_group_last(
      run_group_body(a.nucleo, [&](ClientAperto& aperto) -> Esito<std::optional<varco::GroupLastView>> {
        QV_TRY(const bool richiesta, group_is_richiesta(*aperto.adattatore, a.group_id));
        if (richiesta) return std::nullopt;
        QV_TRY(auto ultimo, dal_client(client::group_last(aperto.client, a.group_id)));
        if (!ultimo) return std::nullopt;
        return varco::GroupLastView{ultimo->at_ms, std::move(ultimo->anteprima), ultimo->mia};
      }));
}

}  // namespace qv::desktop::comandi
