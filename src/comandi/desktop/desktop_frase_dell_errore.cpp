#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/regole/testo/motivi.hpp"

namespace qv::desktop::comandi {

// The interface words the sentence itself; it gets only the pieces and the two flags.
protocol::json::Value desktop_frase_dell_errore(const Contesto&, argomenti::desktop_frase_dell_errore a) {
  auto frase = regole::sentence_of_reason(a.code, a.dettagli, a.chi, a.sconosciuto);
  if (!frase) return ok_reply(protocol::json::Value{});
  varco::Oggetto vista;
  vista.texts("pezzi", frase->pezzi).flag("al_diario", frase->al_diario).flag("allarme", frase->allarme);
  return ok_object(std::move(vista));
}

}  // namespace qv::desktop::comandi
