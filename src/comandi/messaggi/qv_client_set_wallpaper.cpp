#include "comandi/corpo.hpp"
#include "comandi/sfondo_del_registro.hpp"
#include "comandi/tabella.hpp"
#include "media/registro_media.hpp"
#include "nucleo/sfondo.hpp"
#include "qv/client/facciata/sfondi.hpp"
#include "qv/crypto/expected.hpp"

namespace qv::desktop::comandi {

// Every handle of every wallpaper goes once one is set, so a changed photo is never served
// under its old handle.
protocol::json::Value qv_client_set_wallpaper(const Contesto&, argomenti::qv_client_set_wallpaper a) {
  return varco::reply_json_wallpaper(run_client_body(a.nucleo, [&](qv::client::Client& client) -> Esito<varco::SfondoView> {
    std::optional<Bytes> valore;
    if (a.tipo) {
      std::optional<ByteView> foto;
      if (a.foto) foto = ByteView(*a.foto);
      auto codificato = encode_wallpaper(*a.tipo, a.tinta, foto);
      if (!codificato) return std::unexpected(guaio_from_text(codificato.error()));
      valore = std::move(*codificato);
    }
    std::optional<ByteView> nuovo;
    if (valore) nuovo = ByteView(*valore);
    QV_TRY_VOID(dal_client(client::set_wallpaper(client, wallpaper_chat(a.chi), nuovo)));
    drop_wallpapers_from_registro(a.registro);
    return read_wallpaper_view(client, a.registro, a.chi);
  }));
}

}  // namespace qv::desktop::comandi
