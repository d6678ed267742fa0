#pragma once
// Tags of the enumerations without data in replies, reports and settings.

#include <array>
#include <string_view>

#include "qv/protocol/servizio/esiti.hpp"
#include "qv/protocol/json.hpp"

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
