#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "custodia/chiave_nuova.hpp"
#include "media/registro_media.hpp"
#include "qv/varco/guaio.hpp"

namespace qv::desktop::comandi {

// No credential is asked: the interface has the user type a confirmation first. The media
// served from the old archive go before the wipe and again once the new one is open.
protocol::json::Value desktop_togli_a_magazzino_chiuso(const Contesto&, argomenti::desktop_togli_a_magazzino_chiuso a) {
  return stopping_with("la chiave del magazzino si e' fermata a meta'", [&] {
    clear_media_registro(a.registro);
    auto rifatta = remake_store_key(a.nucleo, true);
    if (!rifatta) return varco::reply_json_bool(std::unexpected(std::move(rifatta).error()));
    clear_media_registro(a.registro);
    return varco::reply_json_bool(true);
  });
}

}  // namespace qv::desktop::comandi
