#pragma once
// What follows a delivery that could not be opened: a could-not-open notice to its sender when
// the handshake failed, and the reset of a session of ours that can never open the peer's
// messages. Both are paced through the engine's notice times.

#include <cstdint>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/uno_a_uno/envelope.hpp"

namespace qv::client {

struct Engine;

inline constexpr std::uint64_t kPausaDegliAvvisiMs = 900'000;
inline constexpr std::uint64_t kPausaDegliAzzeramentiMs = 3'600'000;
inline constexpr std::uint64_t kFinestraDellAzzeramentoMs = 2'592'000'000;

// The failures that tell the sender its handshake did not open here.
bool calls_for_notice(const ClientError& failure);

// At most one per sender (or own sending device) every 15 minutes; whatever happens to the
// notice, the caller returns its own failure.
[[nodiscard]] boost::asio::awaitable<void> send_could_not_open_notice(Engine& engine, protocol::InitialMessage initial,
                                                                      Uuid sender_device, std::uint64_t at_ms);

// A sealed sender whose messages cannot open because this device cleared the conversation, no
// more than 30 days ago, and holds no session with it: asked once in 15 minutes per sending device
// to rebuild it. True when the notice went; the cleared mark then goes.
[[nodiscard]] boost::asio::awaitable<bool> ask_to_rebuild_cleared(Engine& engine, protocol::IdentityAddress sender,
                                                                  Uuid device, const ClientError& failure,
                                                                  std::uint64_t received_at_ms);

// Deletes, at most once an hour per device, a stored session that sends and has never received
// and carries no initial message any more.
void reset_unopenable_session(Engine& engine, const protocol::IdentityAddress& sender, const Uuid& device,
                              const ClientError& failure);

}  // namespace qv::client
