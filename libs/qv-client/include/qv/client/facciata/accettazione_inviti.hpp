#pragma once
// The key directory's acceptance of a parsed invite, as the facade calls it: it uses the invite
// at the service, resolves and checks the inviter's keys and stores the contact; it gives the
// inviter's address text.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/nomi_e_link/invite.hpp"

namespace qv::client {

struct Engine;

class AccettazioneInviti {
 public:
  virtual ~AccettazioneInviti() = default;
  // `verifica` 1 or 2 marks the new contact verified.
  virtual boost::asio::awaitable<std::expected<std::string, ClientError>> lookup_account(
      Engine& engine, protocol::Invite invite, std::uint64_t now_ms, std::uint8_t verifica) = 0;
};

// Until the key directory accepts invites: every acceptance fails with `non_connesso`, and
// nothing is stored.
std::shared_ptr<AccettazioneInviti> no_invite_acceptance_yet();

}  // namespace qv::client
