#pragma once
// Who may take part in a group's call at this moment: the accounts admitted, the labels their
// leaves show and their devices that are not revoked, whether this device itself is an active
// member, and, when nobody is listed, why. Read from the group's record, this device's MLS
// state, the address book and the signed device lists in one transaction; never waits on the
// network.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qv/client/errore/client_error.hpp"
#include "qv/client/porte.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {
struct Engine;
}

namespace qv::client::gruppi {

// Why the lists are empty, when they are: `unknown` for a group this device does not hold,
// `left` and `outside` for one it is no active member of, with or without a departure of its
// own; `none` otherwise.
enum class Standing : std::uint8_t { none, outside, left, unknown };

struct GroupCallRoster {
  std::string group_id;
  // By account address text, each list sorted and without repeats.
  std::map<std::string, std::vector<std::string>> labels_by_account;
  std::map<std::string, std::vector<std::string>> devices_by_account;
  bool active = false;
  Standing standing = Standing::none;

  bool operator==(const GroupCallRoster&) const = default;
};

// Under the caller's store mutex and inside its transaction.
[[nodiscard]] std::expected<GroupCallRoster, ClientError> group_call_roster_in(
    store::Store& store, const protocol::IdentityAddress& own_address, const Uuid& own_device,
    std::string_view group_id);
// Takes the store mutex and reads in a transaction of its own.
[[nodiscard]] std::expected<GroupCallRoster, ClientError> group_call_roster(Engine& engine, std::string_view group_id);

// The members of the groups held here, for the call signals: a label reaches the person the
// group shows under it, and a sender's device counts as in the call when the roster lists it.
std::shared_ptr<MembriDeiGruppi> group_members_of_this_device();

}  // namespace qv::client::gruppi
