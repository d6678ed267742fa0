/*
 * Stops the voice recording at the time given by the recorder's own clock, then replies with the
 * note's id, duration and waveform bytes, or the recorder's error.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "media/registratore.hpp"

namespace qv::desktop::comandi {

protocol::json::Value desktop_vocale_ferma(const Contesto&, argomenti::desktop_vocale_ferma a) {
  auto fermato = a.registratore.stop_voice_recording(a.registratore.orologio->adesso());
  if (!fermato) return guaio_reply(vocale_error_to_guaio(fermato.error()));
  varco::Oggetto vista;
  vista.u64("id", fermato->id).u64("durata_ms", fermato->durata_ms).bytes("onda", fermato->onda);
  return ok_object(std::move(vista));
}

}  // namespace qv::desktop::comandi
