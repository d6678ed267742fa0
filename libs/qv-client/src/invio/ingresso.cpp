/*
 * The way in for outgoing messages. The public senders build a SendRequest and pass it to
 * send_to_peer, which claims the row, awaits the devices, turns a failure into a queued or unsent
 * row and then releases the claim. Releasing also settles deletions asked for while the row was in
 * flight. Rows in flight, the retry flag and the retry count live in the state of the send area,
 * shared with the worker started from here.
 */
#include "invio/ingresso.hpp"

#include <array>
#include <chrono>

#include "qv/client/contatti.hpp"
#include "qv/client/diretto/consegna_diretta.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "invio/invio_ai_dispositivi.hpp"
#include "invio/lavoratore.hpp"
#include "invio/stato_dell_area.hpp"
#include "invio/uscite.hpp"
#include "qv/client/messaggi/corpi.hpp"
#include "qv/client/messaggi/testi.hpp"
#include "qv/client/comune.hpp"
#include "qv/client/stato_della_sessione.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/esecuzione/tempo.hpp"
#include "qv/store/messaggi/eliminazioni.hpp"
#include "qv/store/messaggi/righe.hpp"
#include "qv/store/messaggi/senza_frame.hpp"
#include "annotatore.hpp"
#include "errore/esiti.hpp"

namespace qv::client {

namespace {

constexpr std::array<std::chrono::seconds, 5> kRitardi{std::chrono::seconds(2), std::chrono::seconds(10),
                                                        std::chrono::seconds(30), std::chrono::seconds(120),
                                                        std::chrono::seconds(300)};

// The executor is copied out, so the runtime lock is free before the task is spawned. With no
// executor nothing starts.
void spawn_send_worker(const std::shared_ptr<Engine>& engine) {
  if (auto ex = *engine->runtime.lock()) esecuzione::spawn_task(*ex, send_worker(engine));
}

// Holds the engine weakly, so a wait of up to 300 s does not keep it alive; the clock is passed on
// its own because the sleep needs it even if the engine goes.
boost::asio::awaitable<void> delayed_worker_run(std::weak_ptr<Engine> weak, std::chrono::seconds delay,
                                                std::shared_ptr<esecuzione::Orologio> orologio) {
  co_await esecuzione::sleep_for(*orologio, delay);
  auto engine = weak.lock();
  if (!engine) co_return;
  // Cleared before the worker runs, so that a failure in this very run can schedule the next
  // retry.
  stato_di(engine->invio).retry_scheduled = false;
  if (has_session_sender(*engine)) co_await send_worker(engine);
}

}  // namespace

// Covers the early returns of a send. After an explicit release the list is empty and this does
// nothing.
ClaimedRows::~ClaimedRows() { release_claimed_rows(); }

void ClaimedRows::claim_row(std::int64_t riga) {
  // Only a row that was not in flight yet is recorded, so this object never frees a claim held by
  // another.
  if (stato_di(engine_->invio).in_flight_rows.lock()->insert(riga).second) rows_.push_back(riga);
}

void ClaimedRows::release_claimed_rows() {
  if (rows_.empty()) return;
  bool deletion_due = false;
  {
    auto store = engine_->store.lock();
    // Taken after the store lock and held through the loop, so no one finds a row free before its
    // deletion is settled. Code that needs both locks must keep this order.
    auto in_flight = stato_di(engine_->invio).in_flight_rows.lock();
    // The exchange empties the list first, which makes a second release harmless.
    for (const auto riga : std::exchange(rows_, {})) {
      // Three ways out for a deletion recorded meanwhile: with `uscita` set it is due; if
      // mark_unsent succeeds there is nothing to delete elsewhere and the record goes; otherwise
      // the record is marked sent and the deletion is due.
      if (auto record = store::eliminazione_per_tutti_get(*store, riga); record && *record) {
        if ((*record)->uscita) {
          deletion_due = true;
        } else if (mark_unsent(*store, riga, (*record)->uid)) {
          (void)store::eliminazione_per_tutti_remove(*store, riga);
        } else if (store::eliminazione_per_tutti_mark_sent(*store, riga)) {
          deletion_due = true;
        }
      }
      in_flight->erase(riga);
    }
  }
  // The worker is started after the block above has let go of both locks.
  if (deletion_due) start_send_worker_unless_offline(engine_);
}

Result<std::string> handle_send_failure(Engine& engine, const ClaimedRow& row, const std::string& uid, ClientError error) {
  // Without a claimed row there is nothing in the store to settle, and the error goes straight
  // back.
  if (!row.claimed) return std::unexpected(std::move(error));
  {
    auto store = engine.store.lock();
    // An unreachable service is not held against the message: the row returns to the queue and the
    // caller gets its uid as if it had been sent. When the requeue moves nothing, the row is
    // settled as unsent below.
    if (is_unreachable(error)) {
      auto moved = store::row_requeue(*store, 0, row.riga);
      if (moved && *moved) {
        invio::annota(esecuzione::Livello::Info, "senza rete: la riga aspetta in coda",
                      {{"errore", error_text(error)}, {"riga", std::to_string(row.riga)}});
        // The interface follows the row it shows by its uid.
        return uid;
      }
    }
    (void)store::set_message_state_unless(*store, row.riga, store::kNonInviato);
    (void)store::senza_frame_remove(*store, 0, row.riga);
  }
  return std::unexpected(std::move(error));
}

boost::asio::awaitable<Result<std::string>> send_to_peer(std::shared_ptr<Engine> engine, SendRequest request) {
  QV_CO_TRY_VOID(check_body_utf8(request.body));
  // Held until the coroutine ends, awaits included. `claims` is declared after it and so destroyed
  // before it, which means rows are released while the guard still stands.
  auto guard = engine->clients_lock.acquire_shared();
  if (!guard) co_return std::unexpected(client_error_from_store(guard.error()));
  ClaimedRows claims(engine);
  ClaimedRow claimed;
  // Only content that already has a row is claimed here. For a new message `claimed` starts empty,
  // and send_to_peer_devices may fill it in.
  if (request.row && is_content_kind(request.body)) {
    claimed = ClaimedRow{true, request.row->first, request.row->second};
    claims.claim_row(request.row->first);
  }
  auto result = co_await send_to_peer_devices(engine, request, claimed, claims);
  // Read now, because the next line moves the error out and may replace it with a success.
  const bool requeued = !result && is_unreachable(result.error());
  if (!result) result = handle_send_failure(*engine, claimed, claimed.uid, std::move(result.error()));
  // Released before a retry or a worker is started, so that they do not find the row still in
  // flight.
  claims.release_claimed_rows();
  // Both conditions count: the send found no network, and handle_send_failure did put the row back
  // in the queue.
  if (requeued && result && has_session_sender(*engine)) schedule_send_retry(engine);
  // A new message that got through shows that the route works, so older queued rows get their
  // turn. Success can also mean that this row was itself queued, hence the check on it before
  // looking for others.
  if (!request.row && result && claimed.claimed) {
    bool others_wait = false;
    {
      auto store = engine->store.lock();
      auto still = store::row_queued_without_copy(*store, {std::nullopt, claimed.riga});
      if (still && !*still) {
        auto queued = store::senza_frame_queued_rows(*store);
        others_wait = queued && !queued->empty();
      }
    }
    if (others_wait) start_send_worker_if_route(engine);
  }
  co_return result;
}

// Each request is built before its await: g++ 12 mishandles temporaries inside one.
boost::asio::awaitable<Result<std::string>> send_text(std::shared_ptr<Engine> engine, std::string username,
                                                      std::string text, std::vector<protocol::Menzione> mentions,
                                                      std::optional<std::string> reply_to) {
  SendRequest request{SendTarget{SendTarget::ByName{std::move(username)}},
                      text_body(std::move(text), std::move(reply_to), mentions)};
  auto sent = co_await send_to_peer(std::move(engine), std::move(request));
  co_return sent;
}

boost::asio::awaitable<Result<std::string>> queue_text(std::shared_ptr<Engine> engine, std::string username,
                                                       std::string text, std::optional<std::string> reply_to) {
  SendRequest request{SendTarget{SendTarget::ByName{std::move(username)}},
                      text_body(std::move(text), std::move(reply_to), {})};
  // Takes the same path as send_text; only this flag in the request differs, besides the absence
  // of mentions.
  request.queue_only = true;
  auto sent = co_await send_to_peer(std::move(engine), std::move(request));
  co_return sent;
}

boost::asio::awaitable<Result<std::string>> send_call_end(std::shared_ptr<Engine> engine, std::string username,
                                                          protocol::FineChiamata fine) {
  // A record the peer would drop leaves an empty text: nothing to send.
  if (!protocol::fine_chiamata_is_valid(fine)) co_return std::unexpected(errore<Codice::messaggio_vuoto>());
  // The record travels in a Text body whose own text is left empty.
  protocol::MessageBody::Text text;
  text.chiamata = std::move(fine);
  SendRequest request{SendTarget{SendTarget::ByName{std::move(username)}}, protocol::MessageBody{std::move(text)}};
  auto sent = co_await send_to_peer(std::move(engine), std::move(request));
  co_return sent;
}

boost::asio::awaitable<Result<std::string>> send_message_body_to(std::shared_ptr<Engine> engine,
                                                                 protocol::IdentityAddress address,
                                                                 protocol::IdentityPublic identity,
                                                                 protocol::MessageBody body) {
  // Address and identity come from the caller, with no username given. No row is given either, so
  // send_to_peer claims none at the start.
  SendRequest request{SendTarget{SendTarget::ByCheckedAddress{std::move(address), identity}}, std::move(body)};
  auto sent = co_await send_to_peer(std::move(engine), std::move(request));
  co_return sent;
}

void schedule_send_retry(std::shared_ptr<Engine> engine) {
  // One retry waits at a time: later callers leave here without touching the count.
  if (stato_di(engine->invio).retry_scheduled.exchange(true)) return;
  auto ex = *engine->runtime.lock();
  if (!ex) {
    // Put back, or no later call could schedule a retry.
    stato_di(engine->invio).retry_scheduled = false;
    return;
  }
  // The count picks the delay and the last one repeats: at 0 the wait is 2 s, at 1 it is 10 s, at
  // 4 or at 9 it is 300 s.
  const auto n = std::min<std::uint64_t>(stato_di(engine->invio).retry_count.fetch_add(1), kRitardi.size() - 1);
  esecuzione::spawn_task(*ex, delayed_worker_run(engine, kRitardi[n], engine->orologio));
}

// Needs a route now, either a session sender or direct delivery.
void start_send_worker_if_route(std::shared_ptr<Engine> engine) {
  if (has_session_sender(*engine) || direct_delivery_active(*engine)) spawn_send_worker(engine);
}

// Less strict than the one above: with neither route but `offline` not set, the worker still
// starts. Deletions that fall due on release go this way.
void start_send_worker_unless_offline(std::shared_ptr<Engine> engine) {
  if (has_session_sender(*engine) || direct_delivery_active(*engine) || !engine->linea.offline) spawn_send_worker(engine);
}

}  // namespace qv::client
