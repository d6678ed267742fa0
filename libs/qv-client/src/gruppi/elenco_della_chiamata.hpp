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

#include "qv/client/gruppi.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {
struct Engine;
}

namespace qv::client::gruppi {

// Under the caller's store mutex and inside its transaction.
[[nodiscard]] std::expected<GroupCallRoster, ClientError> group_call_roster_in(
    store::Store& store, const protocol::IdentityAddress& own_address, const Uuid& own_device,
    std::string_view group_id);

}  // namespace qv::client::gruppi
