#pragma once
// What the group area keeps for the life of one engine.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "qv/esecuzione/custodito.hpp"
#include "gruppi/miei_dispositivi_nei_gruppi.hpp"
#include "gruppi/piano_dei_rientri.hpp"
#include "qv/client/eventi/eventi.hpp"
#include "qv/client/gruppi.hpp"
#include "qv/esecuzione/turno.hpp"

namespace qv::client {

class ConsegnaAiMembri;
struct Engine;

// The largest sealed envelope the service delivers; a commit or Welcome above it is not made.
inline constexpr std::size_t kLimiteDiConsegna = 1'048'576;

struct StatoDeiGruppi {
  StatoDeiGruppi();

  // Who holds a transition record: this process's number, then this engine's own, so that two
  // engines in one process differ and a restarted process never meets its predecessor's holds.
  const std::string holder;
  // The (group, our epoch) pairs whose falling behind was already told.
  esecuzione::Custodito<std::set<std::pair<std::string, std::uint64_t>>> announced_behind;
  gruppi::PianoDeiRientri rientri;
  // One group change or incoming group envelope at a time in this process, held across the
  // service requests of that work.
  esecuzione::Turno group_ops_lock;
  // How a group payload reaches the member devices: sealed envelopes through the service.
  std::shared_ptr<ConsegnaAiMembri> consegna;
  std::size_t delivery_limit = kLimiteDiConsegna;
  // Queues the events of an envelope once its changes are committed and clears the owed marks
  // of the messages among them; a test stands in for a program that stopped before.
  std::function<void(Engine&, std::vector<ClientEvent>)> annuncio;
  // The (group, message epoch) pairs of groups whose messages came from an epoch ahead of ours.
  esecuzione::Custodito<std::set<std::pair<std::string, std::uint64_t>>> groups_behind;
  // The groups with an envelope that was given up unread, each with the epoch it came from.
  esecuzione::Custodito<std::set<gruppi::GroupRef>> unreadable_groups;
  // (group, member label) to when this device last heard that the member is typing.
  esecuzione::Custodito<std::map<std::pair<std::string, std::string>, std::uint64_t>> typing;
  // Per group, how many messages of ours went to it in this engine's life.
  esecuzione::Custodito<std::map<std::string, std::uint64_t>> messages_sent;
  // Our other devices brought into our groups: the current pass and what waits to be retried.
  esecuzione::Custodito<gruppi::OwnDevicesPassState> own_devices_pass;
  // The pause between two groups of that pass; while unset no pass starts.
  esecuzione::Custodito<std::optional<std::uint64_t>> own_devices_pause_ms{std::uint64_t{30'000}};
  // Also our devices outside the new set, each only into the groups this device was in before it
  // joined the account: the round names no new device, so without it none would ever come in.
  esecuzione::Custodito<bool> include_older_devices{true};
};

}  // namespace qv::client
