#pragma once
// Finding a group's member by the label the group gives it, for the work that addresses one
// member alone (a call's pairwise signalling), and whether a device belongs to a group, as the
// signals of a group call ask it.

#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "qv/client/errore/client_error.hpp"
#include "qv/client/porte.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {

// Until groups are kept on this device: no group has a member, nor any device.
std::shared_ptr<MembriDeiGruppi> no_group_members_yet();

}  // namespace qv::client
