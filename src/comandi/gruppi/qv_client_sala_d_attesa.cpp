#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "comandi/guardie_di_gruppo.hpp"
#include "qv/client/facciata/link_di_gruppo.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/varco/viste_gruppi.hpp"

namespace qv::desktop::comandi {

// The id goes as it came: one that names no group simply has no room.
protocol::json::Value qv_client_sala_d_attesa(const Contesto&, argomenti::qv_client_sala_d_attesa a) {
  return varco::reply_json_sala_d_attesa(
      run_group_body(a.nucleo, [&](ClientAperto& aperto) -> Esito<std::optional<varco::SalaView>> {
        QV_TRY(const auto sala, dal_client(client::leggi_sala_d_attesa(aperto.client, a.group_id)));
        if (!sala) return std::nullopt;
        varco::SalaView vista{sala->dichiarati, {}, sala->siamo, sala->aperta};
        for (const auto& [etichetta, indirizzo] : sala->persone) vista.arrivati.push_back(etichetta);
        return vista;
      }));
}

}  // namespace qv::desktop::comandi
