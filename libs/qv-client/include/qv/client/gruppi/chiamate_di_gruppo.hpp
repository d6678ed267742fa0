#pragma once
// The announcement of our own step in a group call. This device holds no group layer yet: every
// group it is asked to announce to is unknown.

#include <cstdint>
#include <expected>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"

namespace qv::client {

struct Engine;

struct PassoDellaChiamataDiGruppo {
  std::string group_id;
  std::string call_id;
  // Below 2 we are in the call (the entered-call record is written), from 2 on we left it.
  std::uint8_t passo = 0;
  bool video = false;
  bool schermo = false;
};

// Refused before the entered-call record is touched: no call is recorded in a group that is not
// known here.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> announce_group_call_step(
    Engine& engine, PassoDellaChiamataDiGruppo passo);

}  // namespace qv::client
