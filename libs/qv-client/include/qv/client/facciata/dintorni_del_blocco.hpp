#pragma once
// What blocking and unblocking touch in layers built elsewhere: the stories, direct delivery
// and the renewal of our photo. Until the first two exist there is nothing of them to withdraw
// or clean up: no story was published or received, no direct channel is open. The photo's
// rotation runs the renewal under a new key.

#include <cstdint>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "qv/client/porte.hpp"
#include "qv/protocol/comune/address.hpp"

namespace qv::client {

struct Engine;

std::shared_ptr<DintorniDelBlocco> nothing_around_blocking_yet();

}  // namespace qv::client
