#pragma once
// People added to a group, one KeyPackage per device that their log entry and signed device
// list vouch for: one commit and its Welcome through the transitions, then the group's name
// told to the new devices. What was left undone comes back to the caller.

#include <expected>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"

namespace qv::client {
struct Engine;
}

namespace qv::client::gruppi {

struct AddGroupDevicesOutcome {
  protocol::GroupInfo gruppo;
  // One text per person whose active devices gave no KeyPackage that could be taken.
  std::vector<std::string> lasciati_fuori;
  // People none of whose devices can follow the group's rules.
  std::vector<std::string> da_aggiornare;
};

// The caller holds the group operations lock. With `approved_devices` no other device enters,
// and nobody is told to update.
[[nodiscard]] boost::asio::awaitable<std::expected<AddGroupDevicesOutcome, ClientError>> add_group_devices(
    Engine& engine, std::string group_id, std::vector<std::string> usernames,
    std::optional<std::set<Uuid>> approved_devices);

struct AggiuntaRiferita {
  protocol::GroupInfo gruppo;
  std::vector<std::string> da_aggiornare;
};

// Under the lock; the people left out become one `error` event.
[[nodiscard]] boost::asio::awaitable<std::expected<AggiuntaRiferita, ClientError>> add_group_devices_logged(
    Engine& engine, std::string group_id, std::vector<std::string> usernames);
void report_left_out_devices(Engine& engine, const std::vector<std::string>& texts);

}  // namespace qv::client::gruppi
