#include <fmt/format.h>

#include "comandi/cartella_scelta.hpp"
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "nucleo/nucleo.hpp"
#include "qv/client/facciata/archivi.hpp"
#include "sistema/dialoghi.hpp"

namespace qv::desktop::comandi {

// The account's archive for a purpose, to a file the user picks outside the program's data (the
// finished archive takes the chosen name, whatever held it); null when the dialog closes without
// one. Its progress reaches the window as events while it is written.
protocol::json::Value desktop_esporta_archivio(const Contesto&, argomenti::desktop_esporta_archivio a) {
  return stopping_with("l'esportazione dell'archivio si e' fermata a meta'", [&] {
    return with_client(a.nucleo, [&](qv::client::Client& client) {
      auto scelto = file_dialogs()->pick_file_to_save(fmt::format("morvane-{}.qvx", a.scopo));
      if (!scelto) return error_reply(scelto.error());
      if (!*scelto) return ok_reply(protocol::json::Value{});
      if (auto cartella = checked_parent(**scelto, a.nucleo.percorsi); !cartella) {
        return error_reply(cartella.error());
      }
      const ArchivioInCorso in_corso(a.nucleo.archivi_in_corso);
      auto scritto =
          qv::client::export_account_archive(client, {a.scopo, std::move(a.passphrase), std::move(**scelto)});
      if (!scritto) return guaio_reply(guaio_from_client_error(scritto.error()));
      varco::Oggetto vista;
      vista.u64("frame", scritto->frame).u64("allegati", scritto->allegati).text_if_some("non_portato", scritto->non_portato);
      return ok_object(std::move(vista));
    });
  });
}

}  // namespace qv::desktop::comandi
