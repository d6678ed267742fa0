#pragma once
// The account's enrolments at the recovery custodians.

#include <cstdint>
#include <string>
#include <vector>

#include "qv/protocol/json.hpp"

namespace qv::protocol {

struct Iscrizione {
  // The custodian's index in the custodian set.
  std::uint8_t custode = 0;
  // The arrangement of the set under which the enrolment was made.
  std::uint8_t assetto = 0;
  std::string pseudonimo;
  bool derivata = false;

  bool operator==(const Iscrizione&) const = default;
};

struct IscrizioniAiCustodi {
  std::vector<Iscrizione> attuali;
  std::vector<Iscrizione> da_ritirare;

  bool operator==(const IscrizioniAiCustodi&) const = default;
};

std::string serialize_iscrizioni_ai_custodi(const IscrizioniAiCustodi& record);
[[nodiscard]] json::Result<IscrizioniAiCustodi> parse_iscrizioni_ai_custodi(std::string_view text);

}  // namespace qv::protocol

namespace qv::protocol::json {

template <>
struct Record<Iscrizione> {
  static constexpr std::string_view expecting = "struct Iscrizione";
  static constexpr auto fields = Fields{
      field("custode", &Iscrizione::custode),
      field("assetto", &Iscrizione::assetto),
      field("pseudonimo", &Iscrizione::pseudonimo),
      field("derivata", &Iscrizione::derivata),
  };
};

template <>
struct Record<IscrizioniAiCustodi> {
  static constexpr std::string_view expecting = "struct IscrizioniAiCustodi";
  static constexpr auto fields = Fields{
      field("attuali", &IscrizioniAiCustodi::attuali, defaulted),
      field("da_ritirare", &IscrizioniAiCustodi::da_ritirare, defaulted),
  };
};

}  // namespace qv::protocol::json
