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
#include "qv/client/invio.hpp"
#include "qv/client/stato_della_sessione.hpp"
#include "qv/protocol/servizio/frames.hpp"
#include "qv/protocol/servizio/uscita.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {

struct Engine;

// The entry's outbox row.
[[nodiscard]] std::expected<std::int64_t, ClientError> queue_outbox_entry(Engine& engine, const protocol::Uscita& entry);
// The same inside the caller's store step, so that what made the entry commits with it; the
// entry keeps the idempotency key it was written with. The entry's outbox row.
[[nodiscard]] std::expected<std::int64_t, ClientError> queue_outbox_entry_in(store::Store& store, std::int64_t now_ms,
                                                                             protocol::Uscita& entry);

// A sealed entry kept in the outbox (row `riga`) before its post, so that a stop during the
// post leaves it there for the next flush. The flushes pass the row over from its seal's
// transaction (`hold_sealed_post`) until the row is dropped or left to them. Taken by the
// service or refused, it stays held for the caller to drop, which a taken one's caller does in
// the commit that settles its message; where `send_sealed` would queue it, it stays for the
// flushes.
void hold_sealed_post(Engine& engine, std::int64_t riga);
[[nodiscard]] boost::asio::awaitable<std::expected<EsitoSigillato, ClientError>> send_kept_sealed(
    Engine& engine, std::int64_t riga, protocol::Uscita::Sigillata entry);
// The row out of the outbox, then no longer held. Its commit does not wait for the disk: an
// entry that comes back after a power cut is posted again under its idempotency key, and the
// peer drops an envelope it has already seen.
void drop_kept_entry(Engine& engine, std::int64_t riga);

// A `send` frame already in the outbox, handed on with its row: true when the live session took
// it, false when a direct channel takes it from there or it waits there.
bool hand_queued_frame(Engine& engine, VoceInUscita voce);

// The outbox entry of a `send` frame of its own, with no message row, to one device of our own
// account: never urgent, waking it as asked.
protocol::Uscita own_device_entry(protocol::IdentityAddress own, Uuid device,
                                  std::optional<protocol::InitialMessage> initial, protocol::Envelope envelope,
                                  bool sveglia);

// That frame delivered.
[[nodiscard]] boost::asio::awaitable<std::expected<bool, ClientError>> deliver_to_own_device(
    Engine& engine, protocol::IdentityAddress own, Uuid device, std::optional<protocol::InitialMessage> initial,
    protocol::Envelope envelope, bool sveglia);

// True when a direct channel took the entry, whose outbox row is then already written (or, for an
// entry kept under `riga`, held).
[[nodiscard]] std::expected<bool, ClientError> deliver_directly(Engine& engine, const protocol::Uscita& entry,
                                                               std::optional<std::int64_t> riga = std::nullopt);

}  // namespace qv::client
