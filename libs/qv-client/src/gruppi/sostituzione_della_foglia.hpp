#pragma once
// Putting members' devices back in their place: one commit removes each old leaf and adds the
// device's new KeyPackage, and goes the transitions' road like every change of the group. The
// caller holds the group operations lock and has driven the group's earlier transitions.

#include <expected>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "gruppi/mls/gruppo.hpp"
#include "gruppi/mls/rientro.hpp"
#include "gruppi/stato_mls.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"

namespace qv::client::gruppi {

// `requests`: the reduced re-entry requests that vouch for the renewals, none when the
// KeyPackages came from the service.
[[nodiscard]] boost::asio::awaitable<std::expected<protocol::GroupInfo, ClientError>> replace_leaf_commit(
    Engine& engine, MlsParticipant& participant, mls::GroupHandle& group, std::string group_id,
    std::vector<mls::LeafReplacement> renewals, std::set<Uuid> renewed_devices,
    std::vector<mls::RichiestaRidotta> requests);

}  // namespace qv::client::gruppi
