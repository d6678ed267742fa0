#pragma once
// The working record of one send to a peer's devices, shared by the send and its device loop.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/client/invio/ingresso.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/messaggi/message_body.hpp"
#include "qv/protocol/uno_a_uno/envelope.hpp"
#include "qv/protocol/uno_a_uno/envelope_sealing.hpp"
#include "qv/store/account/identita.hpp"

namespace qv::client {

// Two addresses of one account, whatever their devices.
inline bool same_account(const protocol::IdentityAddress& a, const protocol::IdentityAddress& b) {
  return a.realm == b.realm && a.aci == b.aci;
}

struct LavoroDiInvio {
  std::shared_ptr<Engine> engine;
  const protocol::MessageBody& body;
  protocol::IdentityAddress peer;
  store::Identity own;
  std::string client_id;
  std::string uid;
  ClaimedRow& claimed;
  // The opening message of each device whose session still opens.
  std::map<Uuid, protocol::InitialMessage> initial{};
  std::optional<protocol::KtGossip> checkpoint{};

  std::uint64_t sealed_now = 0;
  std::uint64_t to_session = 0;
  // Taken by a direct channel or only queued in the outbox.
  std::uint64_t not_yet = 0;
  std::uint64_t not_yet_authenticated = 0;
  std::vector<std::string> failures{};
  std::optional<ClientError> first_failure{};
  std::vector<std::string> archive_recipients{};
  bool first_copy_out = false;
  // The send of a queued row: carried down to the requests of the copies to our own devices.
  bool queued_send_marker = false;
};

enum class FineDelGiro : std::uint8_t { Finito, RigaEliminata };

// Serves the devices one after another; per-device failures only fill the failure list.
[[nodiscard]] boost::asio::awaitable<std::expected<FineDelGiro, ClientError>> deliver_to_devices(
    LavoroDiInvio& lavoro, std::span<const Uuid> devices);

void forget_frame_directory_entry(Engine& engine, const std::string& client_id);

}  // namespace qv::client
