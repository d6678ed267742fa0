#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "comandi/guardie_di_gruppo.hpp"
#include "media/immagine_del_gruppo.hpp"
#include "media/registro_media.hpp"
#include "media/scelte.hpp"
#include "qv/client/facciata/impostazioni_del_gruppo.hpp"
#include "qv/crypto/expected.hpp"

namespace qv::desktop::comandi {

// Without a choice the image goes. A file that is no picture answers false and keeps its
// choice; the choice is used up only by an image that was set.
protocol::json::Value qv_client_set_group_image(const Contesto&, argomenti::qv_client_set_group_image a) {
  return varco::reply_json_bool(run_group_body(a.nucleo, [&](ClientAperto& aperto) -> Esito<bool> {
    QV_TRY_VOID(managed_group(aperto.client, a.group_id));
    Bytes immagine;
    if (a.scelta) {
      auto scelta = scelta_path(a.scelte, *a.scelta, a.scelte.adesso());
      if (!scelta) return std::unexpected(guaio_from_text(std::string(kSceltaScaduta)));
      auto jpeg = read_group_image_file(scelta->percorso);
      if (!jpeg) return false;
      immagine = std::move(*jpeg);
    }
    QV_TRY_VOID(dal_client(client::set_group_image(aperto.client, a.group_id, std::move(immagine), "image/jpeg")));
    // The interface loads the new image under a new handle.
    drop_group_image_from_registro(a.registro, a.group_id);
    if (a.scelta) (void)forget_scelta(a.scelte, *a.scelta);
    return true;
  }));
}

}  // namespace qv::desktop::comandi
