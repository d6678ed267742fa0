#pragma once
// Copies for our own other devices whose session cannot send yet: a session a sibling opened
// and has not answered gives no sending chain until that sibling's first message. Such copies
// wait per device, at most 64, and leave in the order they were made once the chain is there.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "invio/per_dispositivo.hpp"
#include "invio/stato.hpp"
#include "qv/client/invio.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/messaggi/message_body.hpp"
#include "qv/protocol/uno_a_uno/envelope.hpp"
#include "qv/protocol/uno_a_uno/envelope_sealing.hpp"

namespace qv::client {

struct Engine;

// The envelope for the caller to deliver, or none: no session, or the copy now waits (behind
// the copies already waiting for the device, unless `try_anyway`). `insieme` commits with the
// seal, when there is one.
[[nodiscard]] boost::asio::awaitable<std::expected<std::optional<protocol::Envelope>, ClientError>>
send_copy_to_sibling(Engine& engine, protocol::IdentityAddress own, Uuid device, std::string uid,
                     protocol::MessageBody body, std::optional<protocol::KtGossip> checkpoint, bool try_anyway,
                     InsiemeAlSigillo insieme = {}, LatoDellInvio* lato = nullptr);

// Copies wait for the device: a new one goes behind them.
bool has_waiting_copies(Engine& engine, const Uuid& device);

// At 64 waiting the oldest copy is lost.
void queue_sibling_copy(Engine& engine, const Uuid& device, CopiaPerUnFratello copy);
// Before the copies queued meanwhile; above 64 the oldest are lost.
void park_copies_for_own_device(Engine& engine, const Uuid& device, std::vector<CopiaPerUnFratello> copies);

}  // namespace qv::client
