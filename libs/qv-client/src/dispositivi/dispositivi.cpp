/*
 * Owns the area's state for its whole life and hands the export writer in and out; each new writer
 * replaces the one before.
 */
#include "qv/client/dispositivi.hpp"

#include "dispositivi/stato_dell_area.hpp"

namespace qv::client {

Dispositivi::Dispositivi() : stato_(std::make_unique<Stato>()) {}

Dispositivi::~Dispositivi() = default;

void Dispositivi::use_export_writer(std::shared_ptr<ScrittoreDiEsportazione> writer) {
  stato_->esportazione = std::move(writer);
}

std::shared_ptr<ScrittoreDiEsportazione> Dispositivi::export_writer() const { return stato_->esportazione; }

}  // namespace qv::client
