/*
 * Reports the progress of a voice recording, or null when the recorder has none to give. A
 * recording fault travels as a field beside the duration and levels, not as an error reply.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "media/registratore.hpp"

namespace qv::desktop::comandi {

protocol::json::Value desktop_vocale_a_che_punto(const Contesto&, argomenti::desktop_vocale_a_che_punto a) {
  auto progresso = a.registratore.voice_recording_progress();
  if (!progresso) return ok_reply(protocol::json::Value{});
  varco::Oggetto vista;
  vista.u64("durata_ms", progresso->durata_ms)
      .bytes("livelli", progresso->livelli)
      .flag("al_tetto", progresso->al_tetto)
      .text_or_null("guasto", progresso->guasto);
  return ok_object(std::move(vista));
}

}  // namespace qv::desktop::comandi
