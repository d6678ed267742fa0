#pragma once
// A peer's key bundles, fetched in one reply and accepted only when the chain of trust holds:
// the log entry binds the user name to an account key, that key signed the device list, and
// each bundle belongs to a listed, unrevoked device with the identity the list gives it.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/protocol/fiducia/kt_risposte.hpp"
#include "qv/trasporto/api/net_client.hpp"

namespace qv::trasporto {

// The last verified state of the log.
struct CheckpointKt {
  std::uint64_t size = 0;
  // 64 hex digits.
  std::string root;

  bool operator==(const CheckpointKt&) const = default;
};

struct VerifiedKeyBundles {
  std::vector<protocol::PreKeyBundle> bundles;
  protocol::SignedDeviceList device_list;
  std::uint64_t tree_size = 0;
  // As received.
  std::string root;
  std::optional<std::string> access_key;
  // The key the log holds for the name, under which the list's signature holds.
  Key32 logged_key{};
  bool consistent_with_checkpoint = false;
  // No auditor key was given, so no auditor vouched for the tree: the caller raises its alarm.
  bool senza_auditor = false;
};

// The number of attestations to ask of n auditors: the setting clamped to 1..n, or half of
// them rounded up without a setting.
std::uint64_t required_attestations(std::optional<std::uint64_t> impostazione, std::size_t n);

// The caller's work on a reply while it is verified: what it makes of the reply counts only once
// the fetch has answered with the reply verified.
using BesideTheChecks = std::function<boost::asio::awaitable<void>(const protocol::KeyBundleResponse&)>;

[[nodiscard]] boost::asio::awaitable<std::expected<VerifiedKeyBundles, ErroreApi>> fetch_key_bundles(
    std::optional<CheckpointKt> checkpoint, NetClient& client, std::span<const Key32> auditor_keys,
    std::string username, std::optional<protocol::SignedDeviceList> previous, std::uint64_t required, const BesideTheChecks& beside = {});

// The bundles of the account at `address`, all checked against an identity the caller holds:
// its list moves on from `previous` and lists that identity, and each bundle belongs to an
// active device of the list with the identity the list gives it. Nothing comes from the log.
[[nodiscard]] boost::asio::awaitable<std::expected<protocol::BundleSenzaNomeResponse, ErroreApi>> fetch_bundles_by_aci(
    NetClient& client, protocol::IdentityAddress address, protocol::IdentityPublic identity,
    std::optional<protocol::SignedDeviceList> previous);

}  // namespace qv::trasporto
