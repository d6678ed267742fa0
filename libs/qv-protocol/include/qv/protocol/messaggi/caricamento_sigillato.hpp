#pragma once
// Where an attachment upload stands, so that it can resume after a restart.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "qv/protocol/json/record.hpp"

namespace qv::protocol {

struct CaricamentoSigillato {
  // The service's token, once it has given one.
  std::optional<std::string> gettone;
  std::uint64_t dichiarato = 0;
  bool abbandonato = false;
  bool in_attesa = false;
  bool in_un_colpo = false;

  bool operator==(const CaricamentoSigillato&) const = default;
};

}  // namespace qv::protocol

namespace qv::protocol::json {

template <>
struct Record<CaricamentoSigillato> {
  using C = CaricamentoSigillato;
  static constexpr std::string_view expecting = "struct CaricamentoSigillato";
  static constexpr auto fields = Fields{
      field("gettone", &C::gettone, defaulted),
      field("dichiarato", &C::dichiarato),
      field("abbandonato", &C::abbandonato),
      field("in_attesa", &C::in_attesa, defaulted, omit_empty),
      field("in_un_colpo", &C::in_un_colpo, defaulted, omit_empty),
  };
};

}  // namespace qv::protocol::json
