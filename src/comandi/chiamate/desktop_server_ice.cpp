#include "chiamate/chiamate.hpp"
#include "chiamate/deposito_server_ice.hpp"
#include "chiamate/finestra.hpp"
#include "comandi/dispatcher.hpp"
#include "comandi/tabella.hpp"
#include "qv/varco/viste_chiamate.hpp"

namespace qv::desktop::comandi {

// The cached servers a connection of the current call may use; never a fetch: a window that
// asks before a set arrived gets the empty one and asks again.
protocol::json::Value desktop_server_ice(const Contesto& contesto, argomenti::desktop_server_ice a) {
  if (auto solo = chiamate::solo_dalla_finestra_della_chiamata(*a.chiamate.finestra, contesto.finestra); !solo) {
    return error_reply(solo.error());
  }
  auto server = chiamate::server_ice_per_connessione(a.chiamate, a.conn, a.chiamate.server_ice->legami.ora_s());
  return varco::reply_json_server_ice(server ? std::move(*server) : protocol::ConfigurazioneIce{});
}

}  // namespace qv::desktop::comandi
