#pragma once
// Our own step in a group call announced to the group, and the one group call this device is in
// remembered. Only a group known here gets an announcement or an entered call.

#include <cstdint>
#include <expected>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/client/gruppi/buste.hpp"

namespace qv::client {

struct Engine;

struct PassoDellaChiamataDiGruppo {
  std::string group_id;
  std::string call_id;
  // 0 opens the call, 1 joins it (the entered-call record is written), 2 leaves it.
  std::uint8_t passo = 0;
  bool video = false;
  bool schermo = false;
  bool browser = false;
};

[[nodiscard]] boost::asio::awaitable<std::expected<DeliveryCounts, ClientError>> announce_group_call(
    Engine& engine, PassoDellaChiamataDiGruppo passo);

}  // namespace qv::client
