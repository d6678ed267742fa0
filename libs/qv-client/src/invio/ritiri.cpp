/*
 * Keeps the two sides of an attachment's pickup: the list of recipients it was sent to, and the
 * notice owed to its sender once it has been fetched. A due notice is first written to the store,
 * then start_pickup_notice reads it back and spawns a task that sends it and deletes the record on
 * success. A set of ids in flight, shared through the engine's send state, keeps a second task
 * from starting while one is running. If the record cannot be written, the notice gets a single
 * attempt from memory.
 */
#include "invio/ritiri.hpp"

#include <memory>
#include <utility>

#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "invio/operazioni.hpp"
#include "invio/stato_dell_area.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/protocol/servizio/ritiri.hpp"
#include "qv/store/allegati/ritiri.hpp"
#include "annotatore.hpp"

namespace qv::client {

namespace {

// The shared pointer is taken by value so that the engine outlives the suspended send.
boost::asio::awaitable<void> pickup_notice_task(std::shared_ptr<Engine> engine, std::string username,
                                                std::string attachment_id) {
  auto sent = co_await send_pickup_notice(*engine, std::move(username), attachment_id);
  // A notice that did not leave keeps its record for the next session.
  if (sent) (void)store::delete_da_ritirare(*engine->store.lock(), attachment_id);
  // Comes after the record is deleted: freed earlier, the id would let start_pickup_notice find
  // the record still there and send the notice twice. It is freed after a failed send as well, or
  // no later start could try again.
  stato_di(engine->invio).pickup_notices_in_flight.lock()->erase(attachment_id);
}

// Has no record behind it and does not enter the in-flight set, so a failed send is not repeated.
boost::asio::awaitable<void> pickup_notice_once_task(std::shared_ptr<Engine> engine, std::string username,
                                                     std::string attachment_id) {
  (void)co_await send_pickup_notice(*engine, std::move(username), std::move(attachment_id));
}

std::optional<boost::asio::any_io_executor> runtime_of(Engine& engine) { return *engine.runtime.lock(); }

}  // namespace

std::expected<void, ClientError> record_attachment_recipient(Engine& engine, std::string_view attachment_id,
                                                             const protocol::IdentityAddress& recipient,
                                                             std::optional<std::int64_t> riga) {
  // Held from the read to the write, so that two sends of the same attachment cannot each add a
  // recipient to the same old record and lose one of them.
  auto store = engine.store.lock();
  auto stored = store::ritiri_get(*store, attachment_id);
  if (!stored) return std::unexpected(client_error_from_store(stored.error()));
  std::optional<protocol::Ritiri> read;
  if (*stored) {
    auto parsed = protocol::json::from_json<protocol::Ritiri>(as_text(**stored));
    if (parsed) read = std::move(*parsed);
  }
  auto updated = protocol::add_recipient(std::move(read), protocol::address_to_text(recipient), riga);
  // No updated record means there is nothing to write, which counts as success.
  if (!updated) return {};
  const std::string json = protocol::json::to_json(*updated);
  if (auto put = store::set_ritiri(*store, attachment_id, as_bytes(json)); !put) {
    return std::unexpected(client_error_from_store(put.error()));
  }
  return {};
}

void mark_pickup_due(Engine& engine, bool announce, std::optional<std::string> sender_username,
                     std::string attachment_id) {
  if (announce && sender_username) {
    if (auto username = protocol::normalize_username(*sender_username)) {
      // The lock lasts only for this statement; start_pickup_notice below takes it again.
      auto put = store::da_ritirare_put(*engine.store.lock(), attachment_id, *username);
      if (!put) {
        invio::annota(esecuzione::Livello::Avviso, "ritiro dovuto non scritto",
                      {{"errore", error_text(client_error_from_store(put.error()))}});
        auto handle = engine.self.lock();
        auto ex = runtime_of(engine);
        if (handle && ex) {
          esecuzione::spawn_task(*ex, pickup_notice_once_task(std::move(handle), std::move(*username),
                                                              std::move(attachment_id)));
        }
        // Nothing was stored, so start_pickup_notice would have no new record to read.
        return;
      }
    }
  }
  // Also reached without a usable username or with announce off: a record left by an earlier call
  // is then still sent.
  start_pickup_notice(engine, std::move(attachment_id));
}

void start_pickup_notice(Engine& engine, std::string attachment_id) {
  auto stored = store::da_ritirare_get(*engine.store.lock(), attachment_id);
  // A failed read and a missing record both end quietly here. The returns below leave the record
  // in place for a later start.
  if (!stored || !*stored) return;
  auto username = protocol::normalize_username(**stored);
  if (!username) return;
  auto handle = engine.self.lock();
  auto ex = runtime_of(engine);
  if (!handle || !ex) return;
  // Kept as the last check: a return after the insert would leave the id in the set with no task
  // to take it out, blocking this notice for as long as the set lives.
  if (!stato_di(engine.invio).pickup_notices_in_flight.lock()->insert(attachment_id).second) return;
  esecuzione::spawn_task(*ex, pickup_notice_task(std::move(handle), std::move(*username), std::move(attachment_id)));
}

boost::asio::awaitable<std::expected<void, ClientError>> send_pickup_notice(Engine& engine, std::string username,
                                                                           std::string attachment_id) {
  protocol::MessageBody body{protocol::MessageBody::Ritirato{std::move(attachment_id)}};
  // Only success or failure goes back, which is what pickup_notice_task needs to decide whether
  // the record can go.
  QV_CO_TRY_VOID(co_await send_message_body(engine, std::move(username), std::nullopt, std::move(body)));
  co_return std::expected<void, ClientError>{};
}

}  // namespace qv::client
