#include "comandi/tabella.hpp"
#include "media/registratore.hpp"
#include "qv/varco/guaio.hpp"

namespace qv::desktop::comandi {

// The recording and every note waiting go; this never answers an error.
protocol::json::Value desktop_vocale_annulla(const Contesto&, argomenti::desktop_vocale_annulla a) {
  return varco::reply_json_bool(a.registratore.cancel_voice_recording());
}

}  // namespace qv::desktop::comandi
