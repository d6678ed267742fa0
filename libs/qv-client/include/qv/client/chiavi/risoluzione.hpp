#pragma once
// Resolving a peer's keys before anything is encrypted for it: which devices the account has,
// with which keys, proven by the device list, the account chain, the log and our tenant's
// policy; a ratchet session is opened with each device that has none, and everything is
// committed in one transaction.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/uno_a_uno/envelope.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"
#include "qv/store/account/identita.hpp"

namespace qv::client {

struct Engine;

// The peer of a resolution: an address, or a username.
struct PeerRef {
  std::variant<protocol::IdentityAddress, std::string> value;

  static PeerRef address(protocol::IdentityAddress a) { return {std::move(a)}; }
  static PeerRef username(std::string name) { return {std::move(name)}; }
  const protocol::IdentityAddress* as_address() const { return std::get_if<protocol::IdentityAddress>(&value); }
  const std::string* as_username() const { return std::get_if<std::string>(&value); }
};

// The address text for an address, the name itself for a username.
std::string peer_label(const PeerRef& peer);

struct ResolvedPeer {
  protocol::IdentityAddress address;
  // Exactly the devices whose new session was stored: each first envelope to them carries it.
  std::map<Uuid, protocol::InitialMessage> initial_messages;
};

// known_account_key: the identity the caller expects for an address (ignored for a username).
// excluded_device: never gets a session (this device, when we resolve our own account).
// save_as_contact: only for a username; the peer is stored as a contact.
// queued_send_marker: the send of a queued row asks, so a failed lookup is not repeated here.
[[nodiscard]] boost::asio::awaitable<std::expected<ResolvedPeer, ClientError>> resolve_peer_keys(
    Engine& engine, PeerRef peer, protocol::IdentityPublic known_account_key, protocol::IdentityAddress own_address,
    store::Identity own_identity, std::optional<Uuid> excluded_device, bool save_as_contact,
    bool queued_send_marker = false);

// The given ids that have no session with the address, in the given order, repeats kept.
[[nodiscard]] std::expected<std::vector<Uuid>, ClientError> devices_without_session(Engine& engine,
                                                                     const protocol::IdentityAddress& address,
                                                                     std::span<const Uuid> device_ids);

// With the store mutex held; never fails.
std::string display_name_for_address(store::Store& store, const protocol::IdentityAddress& address);

}  // namespace qv::client
