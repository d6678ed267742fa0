/*
 * Unlocks one chat with the passphrase, under a guard that answers if the work breaks off. The
 * check and the record are separate steps, so the unlock can still be refused after a correct
 * passphrase.
 */
#include "comandi/corpo.hpp"
#include "comandi/esito_della_passphrase.hpp"
#include "comandi/tabella.hpp"
#include "nucleo/eventi_alla_finestra.hpp"

namespace qv::desktop::comandi {

namespace {

// An open chat needs no passphrase and records nothing.
protocol::json::Value unlock_chat_with_passphrase(argomenti::desktop_sblocca_chat& a) {
  if (!chat_under_discrezione(a.nucleo, a.peer)) return varco::reply_json_passphrase_esito(varco::passphrase_esito_with("aperto", 0));
  auto verifica = verify_for_unlock(a.nucleo, a.sblocchi, a.passphrase);
  if (!verifica) return varco::reply_json_passphrase_esito(std::unexpected(std::move(verifica).error()));
  // The result can be ignored: a refused record has already rewritten the outcome inside verifica,
  // which the next line reads.
  if (verifica->aperta()) record_unlock(*verifica, a.sblocchi, a.peer);
  return varco::reply_json_passphrase_esito(esito_view(verifica->esito));
}

}  // namespace

protocol::json::Value desktop_sblocca_chat(const Contesto&, argomenti::desktop_sblocca_chat a) {
  return stopping_with("lo sblocco della chat si e' fermato a meta'", [&] { return unlock_chat_with_passphrase(a); });
}

}  // namespace qv::desktop::comandi
