#pragma once
// The service's frames as the session reads them: answers to sends, deliveries and their
// acknowledgement, invite notices, service errors and the end of the backlog.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/client/sessione.hpp"
#include "qv/protocol/servizio/frames.hpp"
#include "qv/store/messaggi/buste_viste.hpp"

namespace qv::client {

struct Engine;
class PassiDellaSessione;

// The service's error codes that have a client error of their own; any other is
// `server_sul_filo` with the service's message.
ClientError client_error_from_service(std::string_view message, const std::optional<std::string>& codice);

struct MotivoNonAperto {
  std::string codice;
  std::vector<std::string> dettagli;
  // What the user reads.
  std::string testo;
};
// `riparata`: a repair notice went to the sender; `prossimo_ripara`: the next message to that
// device carries the keys that rebuild the conversation.
MotivoNonAperto unopened_reason_text(const ClientError& failure, bool riparata, bool prossimo_ripara);

// How long a delivery failing this way must have kept failing before it is acknowledged and
// so dropped by the service; none when it never is.
std::optional<std::uint64_t> give_up_wait_ms(const ClientError& failure);
// Five attempts at least, the first one at least the wait ago.
bool give_up_now(std::uint64_t wait_ms, const store::Tentativi& conto, std::uint64_t now_ms);
// Counts the attempt in the store; never while a move to a new phone is under way or done.
bool give_up_on_delivery(Engine& engine, const std::string& message_id, const ClientError& failure);

// Through the session sender; dropped when no session runs.
void hand_to_session(Engine& engine, protocol::ClientFrame frame);

// A failure to write the store, which passes once there is room again: not the delivery's fault.
bool is_store_write_failure(const ClientError& failure);

// The store's failure when a delivery could not be written: it is then neither acknowledged nor
// told as unopened, for the caller to hand it in again.
[[nodiscard]] boost::asio::awaitable<std::optional<ClientError>> handle_server_frame(Engine& engine,
                                                                                     PassiDellaSessione& passi,
                                                                                     protocol::ServerFrame frame);

}  // namespace qv::client
