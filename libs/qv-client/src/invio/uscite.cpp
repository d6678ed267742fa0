/*
 * Carries outgoing entries to the live session, the sealed post, a direct channel or the outbox. A
 * `send` frame is offered to a direct channel first, then written to the outbox, and only then
 * handed to the session; another frame is queued only when the session does not take it. Sealed
 * entries are posted, and those that cannot go now wait in the outbox. A shared set names the rows
 * whose post is running, and it must be entered before a post and left afterwards so that a row is
 * not posted twice at once.
 */
#include "invio/uscite.hpp"

#include "qv/client/diretto/consegna_diretta.hpp"
#include "qv/client/dispositivi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/messaggi/righe.hpp"
#include "qv/client/stato_della_sessione.hpp"
#include "invio/stato_dell_area.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/random.hpp"
#include "qv/protocol/servizio/uscita.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/messaggi/outbox.hpp"
#include "qv/store/messaggi/righe.hpp"
#include "qv/store/messaggi/senza_frame.hpp"
#include "qv/trasporto/api/messaggi.hpp"

namespace qv::client {

namespace {

using protocol::ClientFrame;
using protocol::Uscita;

// Whether a direct channel could carry the entry: a `send` frame, or a one-to-one sealed request.
bool direct_can_carry(const Uscita& entry) {
  if (const auto* s = std::get_if<Uscita::Socket>(&entry.value)) return std::holds_alternative<ClientFrame::Send>(s->frame.value);
  return std::get<Uscita::Sigillata>(entry.value).a_due;
}

// Tells a post worth repeating from a refusal: a network failure or a status of 502, 503 or 504
// waits, while a 500 or a 403 goes back to the caller as an error.
bool queues_instead(const ClientError& e) {
  if (e.codice() == Codice::rete) return true;
  const auto status = http_status(e);
  return status >= 502 && status <= 504;
}

// Accepted, to wait in the outbox, or refused.
boost::asio::awaitable<std::expected<EsitoSigillato, ClientError>> post_sealed_now(Engine& engine,
                                                                                  const Uscita::Sigillata& entry) {
  // While we may not sign, nothing is posted and the entry counts as waiting, not as failed.
  if (!check_may_sign(engine)) co_return EsitoSigillato::InCoda;
  auto posted = co_await trasporto::post_sealed(*engine.net, entry.richiesta, entry.idempotenza);
  if (posted) co_return EsitoSigillato::Accettato;
  auto failure = client_error_from_api(posted.error());
  if (!queues_instead(failure)) co_return std::unexpected(std::move(failure));
  co_return EsitoSigillato::InCoda;
}

}  // namespace

std::expected<std::int64_t, ClientError> queue_outbox_entry(Engine& engine, const Uscita& entry) {
  // The key goes into this copy, so the caller's entry does not show it. A caller that needs the
  // key uses `queue_outbox_entry_in`, which writes it into the entry passed.
  Uscita keyed = entry;
  auto store = engine.store.lock();
  return queue_outbox_entry_in(*store, static_cast<std::int64_t>(engine.orologio->unix_ms()), keyed);
}

std::expected<std::int64_t, ClientError> queue_outbox_entry_in(store::Store& store, std::int64_t now_ms, Uscita& entry) {
  // Must come before the text is made: the stored entry then holds the key, and a later attempt
  // from the row repeats it.
  ensure_idempotency_key(entry);
  const std::string text = protocol::serialize_uscita(entry);
  auto inserted = store::outbox_insert(store, as_bytes(text), now_ms);
  if (!inserted) return std::unexpected(client_error_from_store(inserted.error()));
  return *inserted;
}

boost::asio::awaitable<std::expected<EsitoSigillato, ClientError>> send_sealed(Engine& engine, Uscita::Sigillata entry) {
  auto posted = co_await post_sealed_now(engine, entry);
  // Acceptance and refusal are both final here; only an entry that has to wait reaches the outbox.
  if (!posted || *posted == EsitoSigillato::Accettato) co_return posted;
  if (auto queued = queue_outbox_entry(engine, Uscita{std::move(entry)}); !queued) co_return std::unexpected(queued.error());
  co_return EsitoSigillato::InCoda;
}

void hold_sealed_post(Engine& engine, std::int64_t riga) {
  stato_di(engine.invio).sealed_posts_running.lock()->insert(riga);
}

void release_sealed_post(Engine& engine, std::int64_t riga) {
  stato_di(engine.invio).sealed_posts_running.lock()->erase(riga);
}

boost::asio::awaitable<std::expected<EsitoSigillato, ClientError>> send_kept_sealed(Engine& engine, std::int64_t riga,
                                                                                   Uscita::Sigillata entry) {
  auto posted = co_await post_sealed_now(engine, entry);
  // Nothing is queued, because the row is already in the outbox: letting go of it is enough to
  // leave it to the flushes.
  if (posted && *posted == EsitoSigillato::InCoda) release_sealed_post(engine, riga);
  co_return posted;
}

void drop_kept_entry(Engine& engine, std::int64_t riga) {
  {
    auto store = engine.store.lock();
    (void)store::in_write_transaction_unsynced(*store, [&](store::Store& s) { return store::outbox_delete(s, riga); });
  }
  // Gone before it is let go: a flush in between would post it a second time.
  release_sealed_post(engine, riga);
}

bool is_sealed_post_running(Engine& engine, std::int64_t riga) {
  return stato_di(engine.invio).sealed_posts_running.lock()->contains(riga);
}

// A copy made under the lock, which may be out of date as soon as it returns. Claiming a row
// therefore goes through `take_sealed_post` and not through a look at this set.
std::set<std::int64_t> sealed_posts_running(Engine& engine) { return *stato_di(engine.invio).sealed_posts_running.lock(); }

// Claims a row for one post. `presa` stays false when the callback is not run or finds the row
// already in the set, so of two callers after the same row only one gets true.
bool take_sealed_post(Engine& engine, std::int64_t riga) {
  bool presa = false;
  (void)record_unless_in_flight_direct(
      engine, riga, [&] { presa = stato_di(engine.invio).sealed_posts_running.lock()->insert(riga).second; });
  return presa;
}

// True means the live session took the frame; false means that a direct channel has it or that it
// waits in the outbox. Neither is an error.
boost::asio::awaitable<std::expected<bool, ClientError>> deliver_envelope(Engine& engine, ClientFrame frame,
                                                                         std::optional<std::string> uid,
                                                                         std::optional<std::int64_t> riga) {
  Uscita entry{Uscita::Socket{std::move(frame), std::move(uid), riga}};
  auto& socket = std::get<Uscita::Socket>(entry.value);
  const bool is_send = std::holds_alternative<ClientFrame::Send>(socket.frame.value);
  if (is_send) {
    // Set before the routes part, so the direct channel and the outbox get the same key.
    ensure_idempotency_key(entry);
    // A direct stream takes it when the device is near: its row is written there.
    auto direct = deliver_directly(engine, entry);
    if (!direct) co_return std::unexpected(std::move(direct).error());
    if (*direct) co_return false;
    // The row is written before the session sees the frame, so a stop between the two leaves it in
    // the outbox instead of losing it.
    QV_CO_TRY(auto id, queue_outbox_entry(engine, entry));
    co_return hand_queued_frame(engine, {id, socket, true});
  }
  {
    // A frame that is not a `send` leaves no row when the session takes it. The sender's lock ends
    // with the block, before `queue_outbox_entry` takes the store's.
    auto sender = engine.linea.sender.lock();
    if (*sender && (*sender)->metti(socket.frame)) co_return true;
  }
  QV_CO_TRY_VOID(queue_outbox_entry(engine, entry));
  co_return false;
}

bool hand_queued_frame(Engine& engine, VoceInUscita voce) {
  // A ready direct channel takes what is stored.
  if (direct_delivery_active(engine)) return false;
  // No sender means no live session: the result is false and the frame stays in its row.
  auto sender = engine.linea.sender.lock();
  return *sender && (*sender)->metti(std::move(voce));
}

protocol::Uscita own_device_entry(protocol::IdentityAddress own, Uuid device,
                                  std::optional<protocol::InitialMessage> initial, protocol::Envelope envelope,
                                  bool sveglia) {
  protocol::ClientFrame frame{protocol::ClientFrame::Send{fresh_uuid_text(), std::move(own), device, std::move(initial),
                                                          std::move(envelope), false, sveglia, std::nullopt}};
  return Uscita{Uscita::Socket{std::move(frame), std::nullopt, std::nullopt}};
}

boost::asio::awaitable<std::expected<bool, ClientError>> deliver_to_own_device(
    Engine& engine, protocol::IdentityAddress own, Uuid device, std::optional<protocol::InitialMessage> initial,
    protocol::Envelope envelope, bool sveglia) {
  auto entry = own_device_entry(std::move(own), device, std::move(initial), std::move(envelope), sveglia);
  // Only the frame is taken out, since `deliver_envelope` wraps it in an entry of its own and
  // gives that one its key.
  auto& socket = std::get<Uscita::Socket>(entry.value);
  // Named, not temporaries: g++ 12 destroys a co_await's temporaries twice.
  std::optional<std::string> uid;
  std::optional<std::int64_t> riga;
  co_return co_await deliver_envelope(engine, std::move(socket.frame), std::move(uid), riga);
}

std::expected<bool, ClientError> deliver_directly(Engine& engine, const Uscita& entry, std::optional<std::int64_t> riga) {
  if (!direct_can_carry(entry)) return false;
  return hold_for_direct_delivery(engine, entry, riga);
}

// Marks the row unsent and deletes the outbox entries that carry its `uid`. The result tells
// whether the row was queued without a copy before this call, so it is read ahead of the marking;
// a failed read counts as false.
bool mark_unsent(store::Store& store, std::int64_t riga, std::string_view uid) {
  const store::OutgoingRowRef ref{std::nullopt, riga};
  const auto queued = store::row_queued_without_copy(store, ref);
  const bool was_queued = queued && *queued;
  (void)store::queued_row_mark_unsent(store, ref);
  std::uint64_t deleted = 0;
  if (auto entries = store::outbox_list(store)) {
    for (const auto& e : *entries) {
      auto read = protocol::parse_uscita(e.payload);
      // An entry that cannot be parsed has no `uid` to compare, so it is left in the outbox.
      if (!read) continue;
      const auto& entry_uid = std::visit([](const auto& v) -> const std::optional<std::string>& { return v.uid; }, read->value);
      // The right side always holds a value, so an entry without a `uid` never matches.
      if (entry_uid != std::optional<std::string>(uid)) continue;
      if (store::outbox_delete(store, e.id)) ++deleted;
    }
  }
  if (deleted > 0) {
    // The state is read again after the marking above, and only a row still at `kInCoda` that lost
    // at least one entry is moved on.
    if (auto row = store::get_message(store, riga); row && *row && (*row)->state == store::kInCoda) {
      (void)store::set_message_state_unless(store, riga, store::kNonInviato);
    }
  }
  return was_queued;
}

std::string new_idempotency_key() {
  // 16 random bytes give a key of 32 hex digits.
  std::array<std::uint8_t, 16> k{};
  system_random().fill(k);
  return to_hex(k);
}

// True only when a key was added. An existing key is kept, because a repeated send must carry the
// one it first had, and socket frames other than `send` get none.
bool ensure_idempotency_key(Uscita& entry) {
  if (auto* s = std::get_if<Uscita::Sigillata>(&entry.value)) {
    if (s->idempotenza) return false;
    s->idempotenza = new_idempotency_key();
    return true;
  }
  auto& socket = std::get<Uscita::Socket>(entry.value);
  auto* send = std::get_if<ClientFrame::Send>(&socket.frame.value);
  if (!send || send->idempotenza) return false;
  send->idempotenza = new_idempotency_key();
  return true;
}

}  // namespace qv::client
