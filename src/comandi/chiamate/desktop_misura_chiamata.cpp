/*
 * Turns one connection's counters into a Misure event and routes it to the call, once the caller
 * has passed the window check.
 */
#include "chiamate/chiamate.hpp"
#include "chiamate/router.hpp"
#include "comandi/dispatcher.hpp"
#include "comandi/tabella.hpp"
#include "qv/varco/guaio.hpp"

namespace qv::desktop::comandi {

// A connection's media counters, from the current call window only.
protocol::json::Value desktop_misura_chiamata(const Contesto& contesto, argomenti::desktop_misura_chiamata a) {
  if (auto solo = chiamate::solo_dalla_finestra_della_chiamata(*a.chiamate.finestra, contesto.finestra); !solo) {
    return error_reply(solo.error());
  }
  chiamate::instrada_alla_chiamata(
      a.chiamate, chiamata::evento::Misure{a.conn, a.rtp_in, a.rtp_out, a.fotogrammi_in, a.decodificati, a.fotogrammi_out});
  // True means the counters were handed over; nothing is read back from the call.
  return varco::reply_json_bool(true);
}

}  // namespace qv::desktop::comandi
