#include "qv/client/dispositivi.hpp"

#include "dispositivi/stato_dell_area.hpp"

namespace qv::client {

Dispositivi::Dispositivi() : stato_(std::make_unique<Stato>()) {}

Dispositivi::~Dispositivi() = default;

}  // namespace qv::client
