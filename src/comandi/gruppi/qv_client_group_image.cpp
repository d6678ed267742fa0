/*
 * Finds the group in the client's list and replies with a handle for its image, or with no value.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "comandi/guardie_di_gruppo.hpp"
#include "media/maniglie.hpp"
#include "qv/client/facciata/gruppi.hpp"
#include "qv/crypto/expected.hpp"

namespace qv::desktop::comandi {

// The id is looked up as given, unchecked; the same image keeps its handle.
protocol::json::Value qv_client_group_image(const Contesto&, argomenti::qv_client_group_image a) {
  return varco::reply_json_opt_string(
      run_group_body(a.nucleo, [&](ClientAperto& aperto) -> Esito<std::optional<std::string>> {
        QV_TRY(const auto gruppi, dal_client(client::groups(aperto.client)));
        for (const auto& g : gruppi) {
          if (g.id != a.group_id) continue;
          // A request shows no image even when its record holds one. An id that matches no group
          // gives the same empty answer, not an error.
          if (g.richiesta_da || !g.image) return std::nullopt;
          return group_image_id(a.registro, g.id, *g.image);
        }
        return std::nullopt;
      }));
}

}  // namespace qv::desktop::comandi
