/*
 * Opens the core with the given passphrase; a standard exception on the way is answered with this
 * command's own text.
 */
#include "comandi/corpo.hpp"
#include "comandi/esito_della_passphrase.hpp"
#include "comandi/tabella.hpp"

namespace qv::desktop::comandi {

protocol::json::Value desktop_apri_con_passphrase(const Contesto&, argomenti::desktop_apri_con_passphrase a) {
  return stopping_with("l'apertura con la passphrase si e' fermata a meta'",
                       [&] { return passphrase_reply(apri_con_passphrase(a.nucleo, a.passphrase)); });
}

}  // namespace qv::desktop::comandi
