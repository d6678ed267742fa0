#pragma once
// The JSON forms of the account-key rotation that a re-entry carries and of the custodian
// vouchers of the recovery path.

#include "qv/protocol/json/catena.hpp"
#include "qv/protocol/json/enums.hpp"
#include "qv/protocol/json/record.hpp"
#include "qv/protocol/rientro.hpp"

namespace qv::protocol::json {

template <>
struct Record<CustodiDellaRotazione> {
  static constexpr std::string_view expecting = "struct CustodiDellaRotazione";
  static constexpr auto fields = std::tuple{
      field("tentativo", &CustodiDellaRotazione::tentativo),
      field("assetto", &CustodiDellaRotazione::assetto),
  };
};

template <>
struct Record<RotazioneDelRientro> {
  static constexpr std::string_view expecting = "struct RotazioneDelRientro";
  static constexpr auto fields = std::tuple{
      field("atto", &RotazioneDelRientro::atto),
      field("deposito", &RotazioneDelRientro::deposito),
      field("custodi", &RotazioneDelRientro::custodi, defaulted, omit_empty),
  };
};

template <>
struct UnitEnum<ScopoBuono> {
  static constexpr std::array<std::string_view, 2> tags = {"Iscrizione", "Valutazione"};
};

template <>
struct Record<BuonoCustode> {
  static constexpr std::string_view expecting = "struct BuonoCustode";
  static constexpr auto fields = std::tuple{
      field("custode", &BuonoCustode::custode),
      field("pseudonimo", &BuonoCustode::pseudonimo),
      field("scopo", &BuonoCustode::scopo),
      field("scade_ms", &BuonoCustode::scade_ms),
      field("sessione", &BuonoCustode::sessione),
      field("firma", &BuonoCustode::firma),
  };
};

}  // namespace qv::protocol::json
