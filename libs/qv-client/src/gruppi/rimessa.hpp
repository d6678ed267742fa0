#pragma once
// Putting a member's devices back: each KeyPackage the service serves for the person is paired
// with the leaf it is to replace, its own device's leaf or the leaf of a device the person's list
// revoked, and only when the leaf binding and the person's signed list vouch for it.

#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "gruppi/mls/diritti.hpp"
#include "gruppi/mls/partecipante.hpp"
#include "gruppi/mls/rientro.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"

namespace qv::client {

struct Engine;

struct FoglieDaRimettere {
  // The leaves with that label, this device's own excepted, in tree order.
  std::vector<gruppi::mls::LeafMember> member_leaves;
  // The devices of every leaf of the group.
  std::set<Uuid> group_devices;
};

[[nodiscard]] std::expected<FoglieDaRimettere, ClientError> member_leaves_named(
    const std::vector<gruppi::mls::LeafMember>& leaves, std::optional<std::size_t> own_position,
    std::string_view etichetta);

// A KeyPackage that contradicts the leaf it would replace, or that the list does not vouch for,
// fails the whole pairing; one that is merely of no use is passed over.
[[nodiscard]] std::expected<std::vector<gruppi::mls::LeafReplacement>, ClientError> pair_served_key_packages(
    gruppi::mls::Participant& participant, const FoglieDaRimettere& foglie,
    const std::optional<protocol::SignedDeviceList>& person_list, const std::vector<std::string>& chiavi_superate,
    const std::vector<std::string>& served);

// The devices of the member `etichetta` names put back from what the service serves for the
// person; takes the group operations lock. Only an administrator puts back someone else.
[[nodiscard]] boost::asio::awaitable<std::expected<protocol::GroupInfo, ClientError>> put_member_back(
    Engine& engine, std::string group_id, std::string etichetta);

}  // namespace qv::client
