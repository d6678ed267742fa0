#include "chiamate/chiamate.hpp"
#include "chiamate/router.hpp"
#include "chiamate/vista.hpp"
#include "comandi/tabella.hpp"
#include "qv/chiamata/azioni/azioni.hpp"
#include "qv/varco/viste_chiamate.hpp"

namespace qv::desktop::comandi {

// From the call window or any other: the user's action on the call, answered with the view it left.
protocol::json::Value desktop_azione_chiamata(const Contesto&, argomenti::desktop_azione_chiamata a) {
  auto azione = chiamata::azione_da_testo(a.cosa);
  if (!azione) return varco::reply_json_call_view(std::unexpected(varco::guaio_from_text(azione.error().text())));
  chiamate::instrada_alla_chiamata(a.chiamate, std::move(*azione));
  return varco::reply_json_call_view(
      chiamate::view_for_the_interface(chiamate::current_call_view(a.chiamate), &a.nucleo, &a.protezione,
                                       *a.chiamate.nome_del_pari));
}

}  // namespace qv::desktop::comandi
