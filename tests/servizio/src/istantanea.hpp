#pragma once
// The durable part of the service's state as records for its file, and back.

#include <expected>
#include <string>
#include <string_view>

#include "archivio.hpp"

namespace qv::servizio {

struct AccountServito;
struct Dati;

// The records found by comparing states; the others are written as they change (Dati::cambi).
Istantanea fotografa(const Dati& d);
// An account's record: its key and its text.
std::pair<std::string, std::string> record_dell_account(const AccountServito& a);
// Whether records of this kind are written as they change.
bool scritta_a_ogni_cambio(std::string_view specie);
// Into a state just made; the file's keys replace the ones it was made with.
[[nodiscard]] std::expected<void, std::string> ripristina(Dati& d, const Istantanea& letta);

}  // namespace qv::servizio
