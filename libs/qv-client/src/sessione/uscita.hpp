#pragma once
// The outbox's flush: socket frames go out on the session's websocket, sealed requests as
// posts; a `send` frame stays queued until the service answers it, everything else goes once
// delivered, and what can never be delivered is given up with an `error` event.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "qv/client/sessione.hpp"
#include "qv/client/stato_della_sessione.hpp"
#include "qv/protocol/servizio/frames.hpp"
#include "qv/protocol/servizio/uscita.hpp"
#include "qv/store/base/store.hpp"
#include "qv/trasporto/nativo/presa.hpp"

namespace qv::client {

struct Engine;

// Posts the sealed entries again, in id order, up to the first that the service still turns away
// for now; the number sent. Only a full run takes them otherwise, and a busy service or a restart
// would leave them waiting for the next connection.
[[nodiscard]] boost::asio::awaitable<std::uint64_t> retry_sealed_entries(Engine& engine);

// The service's answer to a `send` frame, for the oldest of its in-flight records: the state of
// the row the session's directory gave for it (`messaggio`, taken from there), or else of the
// record's own row, its outbox entry and the rows that waited for an empty outbox, in one commit.
void settle_in_flight_send(Engine& engine, const std::string& client_id, bool accepted,
                           const std::optional<MessaggioDelFrame>& messaggio);
// A frame the socket refused, or left in the session's mailbox: true when it is (now or
// already) in the outbox. Only `send` frames are kept.
bool queue_frame_in_outbox(Engine& engine, const protocol::ClientFrame& frame);
// With the outbox empty, the queued rows that had copies out become "inviato".
void settle_queued_rows(Engine& engine);
void mark_entry_message_unsent(store::Store& store, const std::string& uid);

// From the text alone: the entry's `via` is "sigillata", in the object or the array form.
bool is_sealed_entry(std::string_view text);

}  // namespace qv::client
