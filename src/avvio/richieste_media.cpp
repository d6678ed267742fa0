/*
 * Answers a media scheme request on the program's worker pool: the core and the media registry are
 * looked up when the task runs, not when the request arrives, and the reply leaves through
 * `rispondi`.
 */
#include "avvio/richieste_media.hpp"

#include "avvio/avvio.hpp"
#include "comandi/tabella.hpp"
#include "media/schema_media.hpp"
#include "nucleo/nucleo.hpp"

namespace qv::desktop {

void handle_media_request(Programma& programma, guscio::RichiestaSchema richiesta, guscio::RispondiSchema rispondi) {
  programma.avvia([&programma, richiesta = std::move(richiesta), rispondi = std::move(rispondi)] {
    const auto* nucleo = programma.stati.trova<Nucleo>();
    const RichiestaMedia media{richiesta.metodo, richiesta.percorso, richiesta.range,
                               richiesta.finestra == guscio::kFinestraPrincipale};
    // Without a core the time comes from the system clock, so `nucleo` is tested at each call.
    auto adesso = [nucleo] {
      return nucleo != nullptr ? nucleo->piattaforma.orologio->unix_ms() : esecuzione::orologio_di_sistema()->unix_ms();
    };
    rispondi(media_scheme_request(media, programma.stati.trova<RegistroMedia>(),
                                  [nucleo](const VoceMedia& voce) { return media_access_check(nucleo, voce); }, adesso));
  });
}

}  // namespace qv::desktop
