#pragma once
// Enumerations without data that the service's replies and the client's own records carry.

#include <cstdint>

namespace qv::protocol {

// The answer to a comparison of group commits.
enum class EsitoConfrontoCommit : std::uint8_t { Corrisponde, Diverso, SenzaImpronta, Assente, Potata };
// The answer to a comparison of group tokens: the commit answer less "senza_impronta".
enum class EsitoConfrontoToken : std::uint8_t { Corrisponde, Diverso, Assente, Potata };
// The state of a device link.
enum class FaseDelCollegamento : std::uint8_t { Entrato, Spento, InAttesa, Ritirata, Nessuna };
enum class TipoRapporto : std::uint8_t { Crash, Blocco, Anr, Panico, Nativo };
enum class PiattaformaRapporto : std::uint8_t { Ios, Mac, Android, Windows };
enum class FrequenzaBackup : std::uint8_t { Giornaliera, Settimanale, Mensile, AMano };

}  // namespace qv::protocol
