/*
 * Holds the receiving side's shared collaborators behind a private state object, created with it
 * and filled in later by the setters.
 */
#include "qv/client/ricezione.hpp"

#include "ricezione/stato_dell_area.hpp"

namespace qv::client {

Ricezione::Ricezione() : stato_(std::make_unique<Stato>()) {}

// Defined here because destroying the `unique_ptr` needs the complete `Stato`.
Ricezione::~Ricezione() = default;

void Ricezione::use_processing(std::shared_ptr<ElaborazioneUnoAUno> elaborazione) {
  stato_->elaborazione = std::move(elaborazione);
}

void Ricezione::use_archive_import(std::shared_ptr<ImportoDellArchivio> importo) {
  stato_->importo_archivio = std::move(importo);
}

std::shared_ptr<ImportoDellArchivio> Ricezione::archive_import() const { return stato_->importo_archivio; }

}  // namespace qv::client
