#pragma once
// A poll into a group: an ordinary outgoing group message that holds a question and two to
// twelve answers, sent at once and never queued.

#include <expected>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/gruppi.hpp"
#include "qv/client/errore/client_error.hpp"

namespace qv::client {
struct Engine;
}

namespace qv::client::gruppi {

inline constexpr std::size_t kRisposteDelSondaggio = 12;

// The answers trimmed, the empty ones dropped, the first twelve kept.
std::vector<std::string> kept_poll_options(const std::vector<std::string>& options);

}  // namespace qv::client::gruppi
