#pragma once
// One item of the outbox: a frame for the websocket or a sealed request to post, with the
// stored message it delivers.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "qv/protocol/servizio/frames.hpp"
#include "qv/protocol/uno_a_uno/sealed.hpp"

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
