#pragma once
// JSON of an outbox item, tagged by "via".

#include <array>
#include <string>
#include <string_view>
#include <tuple>

#include "qv/protocol/json.hpp"
#include "qv/protocol/records/frames.hpp"
#include "qv/protocol/records/sealed.hpp"
#include "qv/protocol/servizio/uscita.hpp"

namespace qv::protocol::json {

template <>
struct Record<Uscita::Socket> {
  using F = Uscita::Socket;
  static constexpr std::string_view expecting = "struct variant Uscita::Socket";
  static constexpr auto fields = std::tuple{
      field("frame", &F::frame),
      field("uid", &F::uid, defaulted, omit_empty),
      field("riga", &F::riga, defaulted, omit_empty),
  };
};

template <>
struct Record<Uscita::Sigillata> {
  using F = Uscita::Sigillata;
  static constexpr std::string_view expecting = "struct variant Uscita::Sigillata";
  static constexpr auto fields = std::tuple{
      field("richiesta", &F::richiesta),
      field("uid", &F::uid, defaulted, omit_empty),
      field("riga", &F::riga, defaulted, omit_empty),
      field("a_due", &F::a_due, defaulted, omit_empty),
      field("idempotenza", &F::idempotenza, defaulted, omit_empty),
  };
};

template <>
struct Tagged<Uscita> {
  static constexpr auto member = &Uscita::value;
  static constexpr std::string_view tag_key = "via";
  static constexpr std::string_view expecting = "internally tagged enum Uscita";
  static constexpr std::array<std::string_view, 2> tags = {"socket", "sigillata"};
};

template <>
struct Codec<Uscita> : DeclaredCodec<Uscita> {};
extern template struct DeclaredCodec<Uscita>;

}  // namespace qv::protocol::json

namespace qv::protocol {

std::string serialize_uscita(const Uscita& entry);
json::Result<Uscita> parse_uscita(std::string_view text);

}  // namespace qv::protocol
