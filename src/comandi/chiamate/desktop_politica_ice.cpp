#include "chiamate/chiamate.hpp"
#include "chiamate/finestra.hpp"
#include "chiamate/politica_ice.hpp"
#include "comandi/dispatcher.hpp"
#include "comandi/tabella.hpp"
#include "nucleo/nucleo.hpp"
#include "qv/varco/viste_chiamate.hpp"

namespace qv::desktop::comandi {

// Whether a connection of the current call must go through relays only, as recorded for it.
protocol::json::Value desktop_politica_ice(const Contesto& contesto, argomenti::desktop_politica_ice a) {
  if (auto solo = chiamate::solo_dalla_finestra_della_chiamata(*a.chiamate.finestra, contesto.finestra); !solo) {
    return error_reply(solo.error());
  }
  return varco::reply_json_ice_policy(chiamate::ask_ice_policy(a.chiamate, &a.nucleo, a.conn).solo_relay);
}

}  // namespace qv::desktop::comandi
