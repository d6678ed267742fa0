#pragma once
// What blocking and unblocking touch in layers built elsewhere: the stories, direct delivery
// and the renewal of our photo. Our live stories leave the peer before the block and its
// stories go after it. Until direct delivery exists there is nothing of it to clean up: no
// direct channel is open. The photo's rotation runs the renewal under a new key.

#include <cstdint>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "qv/client/porte.hpp"
#include "qv/protocol/comune/address.hpp"

namespace qv::client {

struct Engine;

std::shared_ptr<DintorniDelBlocco> around_blocking();

}  // namespace qv::client
