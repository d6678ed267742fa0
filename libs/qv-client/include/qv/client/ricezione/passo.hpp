#pragma once
// The receiving step of the session: a delivery frame taken in, and how it went for the frame
// handler (acknowledged, reported, or left with the service).

#include <boost/asio/awaitable.hpp>

#include "qv/client/sessione/passi.hpp"

namespace qv::client {

// Whether the next message to the device carries the keys that rebuild the conversation: so with
// no session or one that does not read, not with one that does not rebuild.
bool next_message_repairs(Engine& engine, const protocol::IdentityAddress& peer, const Uuid& device);

[[nodiscard]] boost::asio::awaitable<EsitoDellaConsegna> take_delivery(Engine& engine,
                                                                       const protocol::ServerFrame::Deliver& frame);
// A group message inside goes to the group layer, which applies it or holds it back.
[[nodiscard]] boost::asio::awaitable<EsitoDellaConsegna> take_sealed_delivery(
    Engine& engine, const protocol::ServerFrame::SealedDeliver& frame);

}  // namespace qv::client
