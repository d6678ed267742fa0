#pragma once
// The one-to-one send entry every send passes through: it holds the clients lock, claims the
// row being sent so that no other send takes it at the same time, settles the row when the
// device send fails (a failure that may pass puts it back in the queue), releases the claim
// and starts the send worker when rows still wait.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/client/invio.hpp"
#include "qv/client/richiesta_di_invio.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/messaggi/allegato.hpp"
#include "qv/protocol/messaggi/message_body.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"

namespace qv::client {

struct Engine;

// The row a send has claimed: set by the entry for a given row, by the device send for one it wrote.
struct ClaimedRow {
  bool claimed = false;
  std::int64_t riga = 0;
  std::string uid;
};

// The rows this send put into the engine's in-flight set; released once, whatever happens.
class ClaimedRows {
 public:
  explicit ClaimedRows(std::shared_ptr<Engine> engine) : engine_(std::move(engine)) {}
  ~ClaimedRows();
  ClaimedRows(const ClaimedRows&) = delete;
  ClaimedRows& operator=(const ClaimedRows&) = delete;

  // Another send holding the row keeps it: this guard then leaves it alone.
  void claim_row(std::int64_t riga);
  // Carries out the deletions for everyone deferred while the rows were on their way.
  void release_claimed_rows();

 private:
  std::shared_ptr<Engine> engine_;
  std::vector<std::int64_t> rows_;
};

// The send's id text: normally its client_id; the row's own uid when the row waits in the queue.
[[nodiscard]] boost::asio::awaitable<std::expected<std::string, ClientError>> send_to_peer(
    std::shared_ptr<Engine> engine, SendRequest request);

// Transient: the row goes back to "in_coda" and the send answers the row's uid. Otherwise the
// row is "non_inviato" and the error stands.
[[nodiscard]] std::expected<std::string, ClientError> handle_send_failure(Engine& engine, const ClaimedRow& row,
                                                            const std::string& uid, ClientError error);

void schedule_send_retry(std::shared_ptr<Engine> engine);

}  // namespace qv::client
