#pragma once
// The durable part of the service's state as records for its file, and back.

#include <expected>
#include <string>

#include "archivio.hpp"

namespace qv::servizio {

struct Dati;

Istantanea fotografa(const Dati& d);
// Into a state just made; the file's keys replace the ones it was made with.
[[nodiscard]] std::expected<void, std::string> ripristina(Dati& d, const Istantanea& letta);

}  // namespace qv::servizio
