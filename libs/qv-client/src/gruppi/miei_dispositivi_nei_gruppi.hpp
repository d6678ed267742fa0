#pragma once
// Our account's other devices brought into the groups this device is in: a pass over every
// group, one addition at a time with our own username as the only person and the chosen
// devices as the only ones admitted. A device or group that failed waits before it is tried
// again, so that a device with no KeyPackages at the service does not cost every pass.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/crypto/uuid.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"

namespace qv::client {
struct Engine;
}

namespace qv::client::gruppi {

struct OwnDevicesPassState {
  // A pass started under an older generation stops at its next check.
  std::uint64_t generation = 0;
  // Brought into every group whenever they joined the account.
  std::set<Uuid> new_own_devices;
  struct Riprova {
    std::int64_t retry_at_ms = 0;
    std::uint32_t attempts = 0;
  };
  std::map<Uuid, Riprova> device_retry;
  std::map<std::string, std::int64_t> group_retry;
};

struct OwnDeviceCandidate {
  Uuid device;
  std::uint64_t added_at_ms = 0;
  bool in_new_set = false;
};

struct PassataDeiMieiDispositivi {
  std::uint64_t generation = 0;
  std::uint64_t pause_ms = 0;
  std::optional<Uuid> new_device;
  bool include_older_devices = false;
};

// The list's active devices but this one, in list order; one outside the set only with
// `include_older_devices`.
std::vector<OwnDeviceCandidate> select_own_device_candidates(const protocol::SignedDeviceList& list, const Uuid& own,
                                                             const std::set<Uuid>& new_own_devices,
                                                             bool include_older_devices);
// The candidates the group lacks and may take, in candidate order; nothing for a group this
// device is not in, or cannot act in.
std::vector<Uuid> own_devices_to_add(const protocol::GroupInfo& group, const Uuid& own,
                                     const std::vector<OwnDeviceCandidate>& candidates);
// The same, less what waits: a group parked at its epoch or for a while, a device parked.
std::vector<Uuid> own_devices_due_for_group(Engine& engine, const std::string& group_id, const Uuid& own,
                                            const std::vector<OwnDeviceCandidate>& candidates, bool for_new_device);
// How long a device that failed `attempts` times waits.
std::uint64_t own_device_retry_delay(std::uint64_t pause_ms, std::uint32_t attempts);

bool pass_still_current(Engine& engine, std::uint64_t generation);
// Starts a pass of its own when there is work for it, superseding the one before: for a newly
// linked device, whose waits of earlier passes no longer hold, or over our other devices.
void start_own_devices_pass(Engine& engine, std::optional<Uuid> new_device);
[[nodiscard]] boost::asio::awaitable<void> bring_own_devices_into_groups(std::shared_ptr<Engine> engine,
                                                                         PassataDeiMieiDispositivi pass);

}  // namespace qv::client::gruppi
