#pragma once
// One step of a call's signalling, sent as a `chiamata` body: to the contact of a one-to-one
// call, or to one member of a group call, named by the label the group gives it.

#include <expected>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/client/invio/ingresso.hpp"
#include "qv/protocol/chiamate/segnale_chiamata.hpp"

namespace qv::client {

struct Engine;

// `username` arrives normalised.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> send_call_signal(
    Engine& engine, std::string username, std::string call_id, protocol::SegnaleChiamata passo, std::string dati,
    DeviceSelector selector);
// A severed member gets nothing and the step counts as sent. Each key expected for the member
// is tried in turn while its device list is refused.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> send_group_call_signal(
    Engine& engine, std::string group_id, std::string label, std::string call_id, protocol::SegnaleChiamata passo,
    std::string dati, DeviceSelector selector);

}  // namespace qv::client
