/*
 * Holds the core's state, an open client or the error that explains its absence, behind a shared
 * lock: commands copy it out and `scambia_stato` replaces it.
 */
#include "nucleo/nucleo.hpp"

#include "nucleo/gruppi_in_richiesta.hpp"

namespace qv::desktop {

Nucleo::Nucleo(Percorsi percorsi_, ConfigurazioneNucleo configurazione_, Piattaforma piattaforma_)
    : percorsi(std::move(percorsi_)),
      configurazione(std::move(configurazione_)),
      piattaforma(std::move(piattaforma_)),
      registro_(percorsi.registro, percorsi.registro_vecchio, *piattaforma.orologio),
      stato_(guaio_from_text("l'archivio di questo PC non e' ancora aperto")) {
  time_richiesta_cache_by(piattaforma.orologio);
}

// The pump's thread logs through a reference to this object, so it is stopped before the members
// are destroyed.
Nucleo::~Nucleo() { stop_pompa(pompa); }

std::expected<std::shared_ptr<Client>, Guaio> Nucleo::nucleo_client() const {
  std::shared_lock lock(stato_mutex_);
  if (const auto* client = std::get_if<std::shared_ptr<Client>>(&stato_)) return *client;
  return std::unexpected(std::get<Guaio>(stato_));
}

StatoNucleo Nucleo::scambia_stato(StatoNucleo nuovo) {
  std::unique_lock lock(stato_mutex_);
  std::swap(stato_, nuovo);
  // The old state leaves with the caller, so a last client reference is not released under the
  // lock.
  return nuovo;
}

}  // namespace qv::desktop
