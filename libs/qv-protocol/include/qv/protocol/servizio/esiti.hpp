#pragma once
// Enumerations without data that the service's replies and the client's own records carry.

#include <array>
#include <cstdint>
#include <string_view>

#include "qv/protocol/json.hpp"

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

// Tags of the enumerations without data in replies, reports and settings.
namespace qv::protocol::json {

template <>
struct UnitEnum<EsitoConfrontoCommit> {
  static constexpr std::array<std::string_view, 5> tags = {"corrisponde", "diverso", "senza_impronta", "assente",
                                                           "potata"};
};
template <>
struct UnitEnum<EsitoConfrontoToken> {
  static constexpr std::array<std::string_view, 4> tags = {"corrisponde", "diverso", "assente", "potata"};
  static constexpr bool empty_object_is_unit = false;
};
template <>
struct UnitEnum<FaseDelCollegamento> {
  static constexpr std::array<std::string_view, 5> tags = {"entrato", "spento", "in_attesa", "ritirata", "nessuna"};
};
template <>
struct UnitEnum<TipoRapporto> {
  static constexpr std::array<std::string_view, 5> tags = {"crash", "blocco", "anr", "panico", "nativo"};
};
template <>
struct UnitEnum<PiattaformaRapporto> {
  static constexpr std::array<std::string_view, 4> tags = {"ios", "mac", "android", "windows"};
};
template <>
struct UnitEnum<FrequenzaBackup> {
  static constexpr std::array<std::string_view, 4> tags = {"giornaliera", "settimanale", "mensile", "a_mano"};
};

}  // namespace qv::protocol::json
