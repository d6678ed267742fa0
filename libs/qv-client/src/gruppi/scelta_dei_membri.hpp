#pragma once
// Whom a group operation concerns: the account's devices that take part, whether someone joined
// since a message was written, who takes out a member that leaves, and which leaves to take out
// after a device was revoked.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "qv/client/errore/client_error.hpp"
#include "gruppi/mls/gruppo.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/gruppi/member_ref.hpp"

namespace qv::client {
struct Engine;
}

namespace qv::client::gruppi {

struct SceltaDelDispositivo {
  Uuid device;
  std::uint64_t added_at_ms = 0;
  bool known = false;

  bool operator==(const SceltaDelDispositivo&) const = default;
};

// The list's active devices other than this one, in list order; unknown ones only when asked.
std::vector<SceltaDelDispositivo> select_active_devices(const std::vector<protocol::DeviceEntry>& devices,
                                                        const Uuid& own_device, const std::set<Uuid>& known,
                                                        bool include_unknown);
// Each member's address as text, " archivio" after an archive's, sorted and without repeats.
std::vector<std::string> group_member_addresses_sorted(const mls::GroupHandle& group);
// Only a newcomer counts: members that left since do not.
bool members_joined_since(const mls::GroupHandle& group, const std::optional<std::vector<std::string>>& written_for);
std::optional<protocol::MemberRef> find_member_ref(const std::vector<protocol::MemberRef>& members,
                                                   const protocol::MemberRef& wanted);
// The records of a member who announced its leave, when `own_label` is the one to take them out:
// the member with the smallest other label does. Empty otherwise.
std::vector<protocol::MemberRef> leaver_records_to_remove(
    const std::vector<protocol::MemberRef>& members, const std::function<bool(const protocol::MemberRef&)>& is_leaver,
    std::string_view own_label);
// Never this device's own leaf; a non-administrator removes only the user's own revoked device.
[[nodiscard]] std::expected<std::vector<protocol::MemberRef>, ClientError> revoked_leaves_to_remove(
    Engine& engine, std::string_view group_id, const protocol::MemberRef& revoked,
    const std::vector<protocol::MemberRef>& further);

}  // namespace qv::client::gruppi
