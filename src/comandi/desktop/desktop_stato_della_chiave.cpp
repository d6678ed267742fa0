/*
 * Reports how the store key is protected: the two flags and the protection's code come from a
 * single state value, so they describe the same moment.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "custodia/passphrase.hpp"

namespace qv::desktop::comandi {

protocol::json::Value desktop_stato_della_chiave(const Contesto&, argomenti::desktop_stato_della_chiave a) {
  const auto stato = stato_della_chiave(a.nucleo);
  varco::Oggetto vista;
  vista.flag("senza_tpm", stato.senza_tpm).flag("striscia", stato.striscia);
  vista.text("protetta_da", riparo_codice(stato.riparo));
  return ok_object(std::move(vista));
}

}  // namespace qv::desktop::comandi
