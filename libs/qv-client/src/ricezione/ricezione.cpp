#include "qv/client/ricezione.hpp"

#include "ricezione/stato_dell_area.hpp"

namespace qv::client {

Ricezione::Ricezione() : stato_(std::make_unique<Stato>()) {}

Ricezione::~Ricezione() = default;

void Ricezione::use_processing(std::shared_ptr<ElaborazioneUnoAUno> elaborazione) {
  stato_->elaborazione = std::move(elaborazione);
}

}  // namespace qv::client
