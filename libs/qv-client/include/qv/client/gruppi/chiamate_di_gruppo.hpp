#pragma once
// Whether a device belongs to a group, as the signals of a group call ask it. This device holds
// no group layer yet: no device is a member of any group, as for a group it does not know.

#include <expected>
#include <string_view>

#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {

std::expected<bool, ClientError> group_call_membership(store::Store& store, std::string_view group_id,
                                                       const protocol::IdentityAddress& sender, const Uuid& device);

}  // namespace qv::client
