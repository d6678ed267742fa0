#pragma once
// A poll into a group: an ordinary outgoing group message that holds a question and two to
// twelve answers, sent at once and never queued.

#include <expected>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"

namespace qv::client {
struct Engine;
}

namespace qv::client::gruppi {

inline constexpr std::size_t kRisposteDelSondaggio = 12;

// The answers trimmed, the empty ones dropped, the first twelve kept.
std::vector<std::string> kept_poll_options(const std::vector<std::string>& options);

[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> send_poll(Engine& engine, std::string group_id,
                                                                               std::string question,
                                                                               std::vector<std::string> options,
                                                                               bool multiple);

}  // namespace qv::client::gruppi
