/*
 * Hands out references into one heap-allocated state that lives as long as its owner;
 * own_list_copy instead returns a copy, read under the cache's lock.
 */
#include "qv/client/chiavi.hpp"

#include "chiavi/stato_dell_area.hpp"

namespace qv::client {

Chiavi::Chiavi() : stato_(std::make_unique<Stato>()) {}

Chiavi::~Chiavi() = default;

GuardieInVolo& Chiavi::guardie() { return stato_->guardie; }

esecuzione::Turno& Chiavi::turno_della_cura() { return stato_->turno_della_cura; }

CopiaDelNostroElenco Chiavi::own_list_copy() { return *stato_->own_list_cache.lock(); }

}  // namespace qv::client
