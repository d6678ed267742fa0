/*
 * Answers a command's call at most once and wraps received JSON text as a body.
 */
#include "comandi/invocazione.hpp"

namespace qv::desktop {

void Invocazione::rispondi(Risposta risposta) {
  // Moving the channel out leaves null behind, which is what drops a second reply.
  auto uno = std::move(canale);
  if (uno) uno->rispondi(callback, errore, std::move(risposta));
}

Corpo corpo_from_json_text(std::string testo) { return TestoDelCorpo{std::move(testo)}; }

}  // namespace qv::desktop
