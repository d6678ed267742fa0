#include "chiamate/chiamate.hpp"
#include "chiamate/vista.hpp"
#include "comandi/tabella.hpp"
#include "qv/varco/viste_chiamate.hpp"

namespace qv::desktop::comandi {

// Any window may ask; nothing is emitted or sent.
protocol::json::Value desktop_stato_chiamata(const Contesto&, argomenti::desktop_stato_chiamata a) {
  return varco::reply_json_call_view(
      chiamate::view_for_the_interface(chiamate::current_call_view(a.chiamate), &a.nucleo, &a.protezione,
                                       *a.chiamate.nome_del_pari));
}

}  // namespace qv::desktop::comandi
