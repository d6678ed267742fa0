#pragma once
// The last step of a resolution that opened sessions: one transaction that re-checks the log's
// checkpoint, saves the contact, stores the sessions whose device still has none, the access
// key, the checkpoint and the device list; events only once it is committed.

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "chiavi/sessioni_nuove.hpp"
#include "qv/client/chiavi.hpp"

namespace qv::client {

// The log check the commit re-runs when the checkpoint moved meanwhile.
struct ControlloDelRegistro {
  // The checkpoint the check was based on; none before the first.
  std::optional<CheckpointKt> base;
  CheckpointKt served;
};

// The two parties of the first new session: a new contact shows their number while its
// account's cannot be worked out.
struct PartiDellaSessione {
  protocol::IdentityAddress self_address;
  protocol::IdentityPublic self_identity;
  protocol::IdentityAddress peer;
  protocol::IdentityPublic peer_identity;
};

struct RisoluzioneDaSalvare {
  protocol::IdentityAddress address;
  protocol::SignedDeviceList device_list;
  protocol::IdentityPublic account_key;
  std::vector<NewSession> sessions;
  std::map<Uuid, protocol::InitialMessage> initial_messages;
  std::optional<Key32> access_key;
  // None when no log check ran.
  std::optional<ControlloDelRegistro> log_check;
  PeerRef peer;
  bool save_as_contact = false;
  PartiDellaSessione first_session_parties;
};

// At most three log checks in all; on success `initial_messages` holds exactly the sessions stored.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> commit_resolution(
    Engine& engine, RisoluzioneDaSalvare& resolution);

}  // namespace qv::client
