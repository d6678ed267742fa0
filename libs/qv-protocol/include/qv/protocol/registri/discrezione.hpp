#pragma once
// One conversation's discretion settings: hidden or locked, preview and tone choices, quiet
// hours and places. Keys the record does not list are kept and written back.

#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "qv/protocol/json/record.hpp"
#include "qv/protocol/json/value.hpp"

namespace qv::protocol {

// Minutes after local midnight; `da_min` after `a_min` runs past midnight, equal ones cover the
// whole day. Bit 0 of `giorni` is Monday.
struct FasciaOraria {
  std::uint8_t giorni = 0;
  std::uint16_t da_min = 0;
  std::uint16_t a_min = 0;
  bool operator==(const FasciaOraria&) const = default;
};

struct Discrezione {
  bool nascosta = false;
  bool chat_bloccata = false;
  std::optional<bool> nei_recenti;
  std::optional<std::uint8_t> anteprima;
  std::optional<std::uint8_t> tono;
  std::vector<FasciaOraria> orari;
  // Identifiers of the places setting's entries.
  std::vector<std::uint8_t> luoghi;
  bool senza_backup = false;
  bool col_gesto = false;
  bool rimessa_nel_backup = false;
  std::optional<std::uint64_t> ripristinata_all_epoca;
  std::uint64_t at_ms = 0;
  json::FreeKeys extra;
  bool operator==(const Discrezione&) const = default;
};

}  // namespace qv::protocol

namespace qv::protocol::json {

template <>
struct Record<FasciaOraria> {
  static constexpr std::string_view expecting = "struct FasciaOraria";
  static constexpr auto fields = Fields{
      field("giorni", &FasciaOraria::giorni),
      field("da_min", &FasciaOraria::da_min),
      field("a_min", &FasciaOraria::a_min),
  };
};

template <>
struct Record<Discrezione> {
  using D = Discrezione;
  static constexpr std::string_view expecting = "struct Discrezione";
  static constexpr auto fields = Fields{
      field("nascosta", &D::nascosta, defaulted),
      field("chat_bloccata", &D::chat_bloccata, defaulted),
      field("nei_recenti", &D::nei_recenti, defaulted),
      field("anteprima", &D::anteprima, defaulted),
      field("tono", &D::tono, defaulted),
      field("orari", &D::orari, defaulted),
      field("luoghi", &D::luoghi, defaulted),
      field("senza_backup", &D::senza_backup, defaulted),
      field("col_gesto", &D::col_gesto, defaulted, omit_empty),
      field("rimessa_nel_backup", &D::rimessa_nel_backup, defaulted, omit_empty),
      field("ripristinata_all_epoca", &D::ripristinata_all_epoca, defaulted, omit_empty),
      field("at_ms", &D::at_ms, defaulted),
      field("", &D::extra, flatten),
  };
};

}  // namespace qv::protocol::json
