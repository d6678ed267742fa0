#pragma once
// Whether a device belongs to a group, as the signals of a group call ask it, and the
// announcement of our own step in a group call. This device holds no group layer yet: no
// device is a member of any group, and every group it is asked to announce to is unknown.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {

std::expected<bool, ClientError> group_call_membership(store::Store& store, std::string_view group_id,
                                                       const protocol::IdentityAddress& sender, const Uuid& device);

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
boost::asio::awaitable<std::expected<void, ClientError>> announce_group_call_step(Engine& engine,
                                                                                  PassoDellaChiamataDiGruppo passo);

}  // namespace qv::client
