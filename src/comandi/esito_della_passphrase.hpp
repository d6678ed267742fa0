#pragma once
// A passphrase check's outcome as the interface reads it, and the unlocks it grants.

#include <cstdint>
#include <expected>
#include <string_view>

#include "custodia/passphrase.hpp"
#include "qv/varco/viste_persone.hpp"
#include "viste/sblocchi.hpp"

namespace qv::desktop::comandi {

varco::PassphraseEsito esito_view(const PassphraseEsito& esito);
// {"ok": the outcome}, or the error object.
protocol::json::Value passphrase_reply(std::expected<PassphraseEsito, Guaio> esito);

// The check, with the unlock generation read before it began: the chats are recorded only on
// "aperto", and the first refused record turns the outcome into "richiusa".
struct Verifica {
  PassphraseEsito esito;
  std::uint64_t generazione = 0;
  bool aperta() const { return esito.esito == "aperto"; }
};
[[nodiscard]] std::expected<Verifica, Guaio> verify_for_unlock(Nucleo& nucleo, const Sblocchi& sblocchi, std::string_view passphrase);
// False, having turned the outcome into "richiusa", when the main window lost focus meanwhile.
bool record_unlock(Verifica& verifica, const Sblocchi& sblocchi, std::string_view chat);

}  // namespace qv::desktop::comandi
