#pragma once
// The sending side's doors into the outbox: writing an entry with its idempotency key, the
// sealed post that falls back to the outbox when the service cannot take it now, a `send`
// frame kept in the outbox and handed to the live session, the offer of an entry to a direct
// channel, and withdrawing a message that never left.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/servizio/frames.hpp"
#include "qv/protocol/servizio/uscita.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {

struct Engine;

[[nodiscard]] std::expected<void, ClientError> queue_outbox_entry(Engine& engine, const protocol::Uscita& entry);
// The same inside the caller's store step, so that what made the entry commits with it; the
// entry keeps the idempotency key it was written with.
[[nodiscard]] std::expected<void, ClientError> queue_outbox_entry_in(store::Store& store, std::int64_t now_ms,
                                                                     protocol::Uscita& entry);

enum class EsitoSigillato : std::uint8_t { Accettato, InCoda };

// Queued when this device may not sign now, on a network failure and on 502, 503 or 504; any
// other refusal is the caller's to judge.
[[nodiscard]] boost::asio::awaitable<std::expected<EsitoSigillato, ClientError>> send_sealed(
    Engine& engine, protocol::Uscita::Sigillata entry);

// True when the frame reached the live session; false when a direct channel took it or it
// only waits in the outbox. A `send` frame is always in the outbox afterwards.
[[nodiscard]] boost::asio::awaitable<std::expected<bool, ClientError>> deliver_envelope(
    Engine& engine, protocol::ClientFrame frame, std::optional<std::string> uid, std::optional<std::int64_t> riga);

// A `send` frame already in the outbox: true when the live session took it, false when a
// direct channel takes it from there or it waits there.
bool hand_queued_frame(Engine& engine, const protocol::ClientFrame& frame);

// The outbox entry of a `send` frame of its own, with no message row, to one device of our own
// account: never urgent, waking it as asked.
protocol::Uscita own_device_entry(protocol::IdentityAddress own, Uuid device,
                                  std::optional<protocol::InitialMessage> initial, protocol::Envelope envelope,
                                  bool sveglia);

// That frame delivered.
[[nodiscard]] boost::asio::awaitable<std::expected<bool, ClientError>> deliver_to_own_device(
    Engine& engine, protocol::IdentityAddress own, Uuid device, std::optional<protocol::InitialMessage> initial,
    protocol::Envelope envelope, bool sveglia);

// True when a direct channel took the entry, whose outbox row is then already written.
[[nodiscard]] std::expected<bool, ClientError> deliver_directly(Engine& engine, const protocol::Uscita& entry);

// The caller holds the store. True when the row was still queued with no copy out: it is now
// "non_inviato" and every outbox entry of the message is gone.
bool mark_unsent(store::Store& store, std::int64_t riga, std::string_view uid);

// 16 random bytes as 32 lower-case hex digits.
std::string new_idempotency_key();
// A sealed entry, or a socket entry whose frame is a `send`, without a key gets a fresh one:
// true when it did.
bool ensure_idempotency_key(protocol::Uscita& entry);

}  // namespace qv::client
