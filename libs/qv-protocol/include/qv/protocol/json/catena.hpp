/*
 * Maps one chain act to and from JSON through a single member table that the record codec walks.
 */
#pragma once
// The JSON form of an act of the account key chain.

#include "qv/protocol/fiducia/catena.hpp"
#include "qv/protocol/json/address.hpp"
#include "qv/protocol/json/identity.hpp"
#include "qv/protocol/json/record.hpp"

namespace qv::protocol::json {

template <>
struct Record<AttoCatena> {
  static constexpr std::string_view expecting = "struct AttoCatena";
  // The order is part of the format: it sets the written text and the positions of the array form.
  // An empty `firma_chiave_prima` or `firma_riserva_prima` is left out on writing, so `defaulted`
  // must stay beside `omit_empty` for such text to read back.
  static constexpr auto fields = std::tuple{
      field("address", &AttoCatena::address),
      field("numero", &AttoCatena::numero),
      field("precedente", &AttoCatena::precedente),
      field("specie", &AttoCatena::specie),
      field("chiave", &AttoCatena::chiave),
      field("riserva", &AttoCatena::riserva),
      field("at_ms", &AttoCatena::at_ms),
      field("firma_chiave_prima", &AttoCatena::firma_chiave_prima, defaulted, omit_empty),
      field("firma_riserva_prima", &AttoCatena::firma_riserva_prima, defaulted, omit_empty),
      field("firma_chiave", &AttoCatena::firma_chiave),
      field("firma_riserva", &AttoCatena::firma_riserva),
  };
};

}  // namespace qv::protocol::json
