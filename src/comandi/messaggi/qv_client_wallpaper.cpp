/*
 * Reads the wallpaper of a chat with the same view function that ends the setting of one, so both
 * replies share one form.
 */
#include "comandi/corpo.hpp"
#include "comandi/sfondo_del_registro.hpp"
#include "comandi/tabella.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_wallpaper(const Contesto&, argomenti::qv_client_wallpaper a) {
  return varco::reply_json_wallpaper(run_client_body(
      a.nucleo, [&](qv::client::Client& client) { return read_wallpaper_view(client, a.registro, a.chi); }));
}

}  // namespace qv::desktop::comandi
