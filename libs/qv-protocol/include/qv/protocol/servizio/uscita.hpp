#pragma once
// One item of the outbox: a frame for the websocket or a sealed request to post, with the
// stored message it delivers.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "qv/protocol/servizio/frames.hpp"
#include "qv/protocol/uno_a_uno/sealed.hpp"
#include "qv/protocol/json.hpp"

namespace qv::protocol {

// The variants of Uscita: outside it, so that their member initialisers already count where
// its variant is declared.
namespace uscita {

struct Socket {
  ClientFrame frame;
  std::optional<std::string> uid;
  std::optional<std::int64_t> riga;
  bool operator==(const Socket&) const = default;
};
struct Sigillata {
  SealedSendRequest richiesta;
  std::optional<std::string> uid;
  // Group sends queue entries without a row.
  std::optional<std::int64_t> riga;
  // A one-to-one send, not a group one.
  bool a_due = false;
  std::optional<std::string> idempotenza;
  bool operator==(const Sigillata&) const = default;
};

}  // namespace uscita

struct Uscita {
  using Socket = uscita::Socket;
  using Sigillata = uscita::Sigillata;

  std::variant<Socket, Sigillata> value;

  bool operator==(const Uscita&) const = default;
};

}  // namespace qv::protocol

// JSON of an outbox item, tagged by "via".
namespace qv::protocol::json {

template <>
struct Record<Uscita::Socket> {
  using F = Uscita::Socket;
  static constexpr std::string_view expecting = "struct variant Uscita::Socket";
  static constexpr auto fields = Fields{
      field("frame", &F::frame),
      field("uid", &F::uid, defaulted, omit_empty),
      field("riga", &F::riga, defaulted, omit_empty),
  };
};

template <>
struct Record<Uscita::Sigillata> {
  using F = Uscita::Sigillata;
  static constexpr std::string_view expecting = "struct variant Uscita::Sigillata";
  static constexpr auto fields = Fields{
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
[[nodiscard]] json::Result<Uscita> parse_uscita(std::string_view text);

}  // namespace qv::protocol
