/*
 * Turns passphrase outcomes into the interface's view and ties each check to the unlock generation
 * it started from.
 */
#include "comandi/esito_della_passphrase.hpp"

namespace qv::desktop::comandi {

varco::PassphraseEsito esito_view(const PassphraseEsito& e) {
  return {.esito = e.esito, .attesa_s = e.attesa_s, .mancano = e.mancano, .minimo = e.minimo, .copie_chiuse = e.copie_chiuse};
}

protocol::json::Value passphrase_reply(std::expected<PassphraseEsito, Guaio> esito) {
  if (!esito) return varco::reply_json_passphrase_esito(std::unexpected(std::move(esito).error()));
  return varco::reply_json_passphrase_esito(esito_view(*esito));
}

std::expected<Verifica, Guaio> verify_for_unlock(Nucleo& nucleo, const Sblocchi& sblocchi, std::string_view passphrase) {
  // Read before the check: a value taken afterwards would already count a relock that happened
  // meanwhile, and the unlock would be recorded regardless.
  const std::uint64_t generazione = sblocchi.generazione();
  auto esito = verifica_passphrase(nucleo, passphrase);
  if (!esito) return std::unexpected(std::move(esito).error());
  return Verifica{std::move(*esito), generazione};
}

bool record_unlock(Verifica& verifica, const Sblocchi& sblocchi, std::string_view chat) {
  if (sblocco_record(sblocchi, chat, verifica.generazione)) return true;
  // Replaces the whole outcome, so aperta() is false from here on and callers report the refusal.
  verifica.esito = PassphraseEsito{.esito = "richiusa"};
  return false;
}

}  // namespace qv::desktop::comandi
