/*
 * Starts a call to a peer: looks up the contact's facts, obtains a call id, routes a Chiama event
 * carrying both, then reads the current view to learn the outcome. Failing either of the first two
 * steps answers false with nothing routed.
 */
#include "chiamate/chiamate.hpp"
#include "chiamate/router.hpp"
#include "comandi/tabella.hpp"
#include "nucleo/domande.hpp"
#include "qv/varco/guaio.hpp"

namespace qv::desktop::comandi {

// True when the call became the current one; a peer with no conversation starts nothing.
protocol::json::Value desktop_chiama(const Contesto&, argomenti::desktop_chiama a) {
  auto contatto = call_peer_facts(a.nucleo, a.peer);
  if (!contatto) return varco::reply_json_bool(false);
  auto call_id = chiamate::nuovo_id_di_chiamata();
  if (!call_id) return varco::reply_json_bool(false);
  chiamate::instrada_alla_chiamata(a.chiamate, chiamata::evento::Chiama{*call_id, a.peer, std::move(contatto->chiave_invio),
                                                                        contatto->gli_ho_scritto,
                                                                        contatto->richiesta_aperta, a.video});
  // The ids are compared because a view showing some other call must answer false.
  return varco::reply_json_bool(chiamate::current_call_view(a.chiamate).call_id == call_id);
}

}  // namespace qv::desktop::comandi
