#include "comandi/corpo.hpp"
#include "lib/file_propri.hpp"
#include "comandi/tabella.hpp"
#include "nucleo/nucleo.hpp"
#include "qv/client/facciata/archivi.hpp"
#include "sistema/dialoghi.hpp"

namespace qv::desktop::comandi {

// An archive of this account the user picks, imported whole or not at all; null when the
// dialog closes without one. Its progress reaches the window as events while it is read.
protocol::json::Value desktop_importa_archivio(const Contesto&, argomenti::desktop_importa_archivio a) {
  return stopping_with("l'importazione dell'archivio si e' fermata a meta'", [&] {
    return with_client(a.nucleo, [&](qv::client::Client& client) {
      auto scelto = file_dialogs()->pick_file_to_open();
      if (!scelto) return error_reply(scelto.error());
      if (!*scelto) return ok_reply(protocol::json::Value{});
      if (auto proprio = refuse_program_file(**scelto, a.nucleo.percorsi.cartella); !proprio) return error_reply(proprio.error());
      const ArchivioInCorso in_corso(a.nucleo.archivi_in_corso);
      auto importato = qv::client::import_archive_file(client, **scelto, a.passphrase);
      if (!importato) return guaio_reply(guaio_from_client_error(importato.error()));
      varco::Oggetto vista;
      vista.u64("contatti", importato->contatti)
          .u64("messaggi", importato->messaggi)
          .u64("gruppi", importato->gruppi)
          .u64("messaggi_di_gruppo", importato->messaggi_di_gruppo)
          .u64("allegati", importato->allegati)
          .text_if_some("non_portato", importato->non_portato);
      return ok_object(std::move(vista));
    });
  });
}

}  // namespace qv::desktop::comandi
