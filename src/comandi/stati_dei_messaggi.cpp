/*
 * Builds the message commands' states from the core's clock and paths and registers each by its
 * type. On a second call with the same registry the first states stay, since registration refuses
 * a type already there.
 */
#include "comandi/stati_dei_messaggi.hpp"

#include "comandi/freno.hpp"
#include "comandi/tabella.hpp"
#include "media/anteprime.hpp"
#include "media/registro_media.hpp"
#include "media/scelte.hpp"
#include "media/scomparsa.hpp"
#include "nucleo/nucleo.hpp"
#include "qv/client/facciata/chiavi_locali.hpp"
#include "viste/sblocchi.hpp"

namespace qv::desktop {

void manage_message_states(StatiGestiti& stati, const std::shared_ptr<Nucleo>& nucleo,
                           std::shared_ptr<RegistroAperti> aperti) {
  const auto& orologio = nucleo->piattaforma.orologio;
  stati.gestisci(std::make_shared<Sblocchi>(orologio));
  stati.gestisci(std::make_shared<Freno>(orologio));
  // File and key are filled in before registration, because from then on other code can find this
  // state.
  auto memoria = std::make_shared<Memoria>();
  memoria->file = nucleo->percorsi.scomparsa;
  // Derived afresh at each use, so a renewed store key keys the file anew.
  memoria->chiave = [nucleo]() -> std::optional<SecretKey32> {
    // The captured pointer keeps the core alive as long as this function exists. With no client
    // open there is no key.
    auto client = nucleo->nucleo_client();
    if (!client) return std::nullopt;
    return (*client)->chat_digest_key();
  };
  stati.gestisci(std::move(memoria));
  stati.gestisci(new_registro(std::move(aperti)));
  stati.gestisci(new_scelte({nucleo->percorsi.cartella}, orologio));
  stati.gestisci(std::make_shared<Anteprime>(nucleo->percorsi.tmp / "anteprime", nucleo->percorsi.cartella,
                                             orologio));
}

}  // namespace qv::desktop
