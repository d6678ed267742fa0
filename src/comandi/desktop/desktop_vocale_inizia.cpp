#include "comandi/tabella.hpp"
#include "media/registratore.hpp"
#include "qv/varco/guaio.hpp"

namespace qv::desktop::comandi {

// Waits for the microphone to open; a second start fails until the first is stopped or cancelled.
protocol::json::Value desktop_vocale_inizia(const Contesto&, argomenti::desktop_vocale_inizia a) {
  auto iniziata = a.registratore.start_voice_recording();
  if (!iniziata) return varco::reply_json_bool(std::unexpected(vocale_error_to_guaio(iniziata.error())));
  return varco::reply_json_bool(true);
}

}  // namespace qv::desktop::comandi
