/*
 * Drains the queue of outgoing rows, one-to-one and group alike, then the pending deletions for
 * everyone. send_worker runs one pass at a time; a pass walks the queued rows in order and keeps a
 * set of busy lanes, one lane per conversation, so that a held row also holds those behind it.
 * Rows whose attachment has an upload record are put off to the end and run in a separate task,
 * one at a time, through the shared attachment_row_slot. Each row goes through send_queued_row,
 * which reads it afresh, uploads what is missing, sends it and says whether the worker is done
 * with it. A transient failure leaves the row for a later pass, others mark it unsent.
 */
#include "invio/lavoratore.hpp"

#include <set>
#include <variant>
#include <vector>

#include "qv/client/allegati.hpp"
#include "qv/client/diretto/consegna_diretta.hpp"
#include "qv/client/engine.hpp"
#include "invio/ingresso.hpp"
#include "invio/righe.hpp"
#include "invio/stato_dell_area.hpp"
#include "invio/uscite.hpp"
#include "qv/client/messaggi/messaggi_di_gruppo.hpp"
#include "qv/client/comune.hpp"
#include "qv/client/porte.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/gruppi/messaggi_di_gruppo.hpp"
#include "qv/store/messaggi/a_vista.hpp"
#include "qv/store/messaggi/righe.hpp"
#include "qv/store/messaggi/senza_frame.hpp"
#include "annotatore.hpp"

namespace qv::client {

namespace {

store::OutgoingRowRef ref_of(const RigaInCoda& row) { return {row.group_id, row.riga}; }
RigaInCoda row_of(const store::OutgoingRowRef& ref) { return {ref.group_id, ref.riga}; }

// A failed read and a row without a tag both give no lane. Such a row neither waits for others nor
// holds them back.
std::optional<std::string> lane_of(Engine& engine, const RigaInCoda& row) {
  auto tag = store::row_conversation_tag(*engine.store.lock(), ref_of(row));
  return tag ? *tag : std::nullopt;
}

// A failed read gives an empty list, the same as an empty queue.
std::vector<RigaInCoda> queued_rows(Engine& engine) {
  auto rows = store::senza_frame_queued_rows(*engine.store.lock());
  std::vector<RigaInCoda> out;
  if (!rows) return out;
  for (const auto& r : *rows) out.push_back(row_of(r));
  return out;
}

int table_of(const RigaInCoda& row) { return row.group_id ? 1 : 0; }

// Either way out is enough: send_in_pass uses this to tell trouble with one conversation from
// having no way to send at all.
bool has_route(Engine& engine) { return has_session_sender(engine) || direct_delivery_active(engine); }

// What a queued row carries to send it again, read under the store mutex: a one-to-one row its
// peer and rebuilt body, a group row what the group's own send takes.
struct RigaDaMandare {
  Destinazione conversazione;
  std::string uid;
  std::optional<protocol::AttachmentRef> attachment;
  // The alternative held here decides the path in send_again: a MessageBody goes through
  // send_to_peer, the group form through the group layer.
  std::variant<protocol::MessageBody, RigaDiGruppoDaRimandare> invio;
};

// The limit itself counts as expired: with expires_at 1000, a row is still good at 999 and expired
// at 1000. A row without a limit does not expire.
bool expired(const std::optional<std::int64_t>& expires_at, std::uint64_t now_ms) {
  return expires_at && static_cast<std::uint64_t>(*expires_at) <= now_ms;
}

// A poll is never sent again from its row: its own send settles it.
std::optional<RigaDaMandare> read_queued_group_row(Engine& engine, const std::string& group_id, std::int64_t riga,
                                                   std::uint64_t now_ms) {
  auto store = engine.store.lock();
  auto row = store::group_message_get<CodiceDelMessaggioDiGruppo>(*store, group_id, riga);
  if (!row || !*row) return std::nullopt;
  const auto& m = (*row)->record;
  if (m.deleted || m.sondaggio || expired((*row)->row.expires_at, now_ms)) return std::nullopt;
  auto attachment = m.attachment;
  // The record of such a row may come without its attachment, so the reference is read separately;
  // without one the row cannot be sent.
  if (m.a_vista && !attachment) {
    auto ref = store::group_message_attachment_by_id(*store, group_id, riga);
    if (!ref || !*ref) return std::nullopt;
    attachment = **ref;
  }
  RigaDiGruppoDaRimandare invio{group_id, riga, m.uid, m.body, attachment, m.reply_to};
  return RigaDaMandare{group_upload_destination(group_id), m.uid, std::move(attachment),
                       std::move(invio)};
}

std::optional<RigaDaMandare> read_queued_row(Engine& engine, const RigaInCoda& queued, std::uint64_t now_ms) {
  // Group rows branch off before the store is locked below, because read_queued_group_row takes
  // that lock itself.
  if (queued.group_id) return read_queued_group_row(engine, *queued.group_id, queued.riga, now_ms);
  const auto riga = queued.riga;
  auto store = engine.store.lock();
  auto row = store::get_message(*store, riga);
  if (!row || !*row) return std::nullopt;
  const auto& m = (*row)->message;
  auto contact = store::get_contact(*store, m.peer);
  // No contact, or a username that does not normalize, leaves no one to address. The empty result
  // makes send_queued_row give the row up.
  if (!contact || !*contact) return std::nullopt;
  auto username = protocol::normalize_username((*contact)->username);
  if (!username) return std::nullopt;
  if (m.deleted || expired((*row)->expires_at, now_ms)) return std::nullopt;
  auto attachment = m.attachment;
  if (m.a_vista && !attachment) {
    auto ref = store::message_attachment_by_id(*store, riga);
    if (!ref || !*ref) return std::nullopt;
    attachment = **ref;
  }
  return RigaDaMandare{Destinazione{TipoDestinazione::peer, std::move(*username)}, m.uid, std::move(attachment),
                       body_for_resend(m)};
}

boost::asio::awaitable<std::expected<void, ClientError>> upload_for(Engine& engine, const Destinazione& conversazione,
                                                                    const protocol::AttachmentRef& attachment) {
  QV_CO_TRY(auto contesto, attachment_context(engine));
  LavoroInAttesa lavoro{attachment.id, attachment.filename, attachment.mime, conversazione, attachment.size};
  auto uploaded = co_await upload_waiting_attachment(contesto->ctx, std::move(lavoro));
  co_return uploaded;
}

boost::asio::awaitable<std::expected<void, ClientError>> send_again(const std::shared_ptr<Engine>& engine,
                                                                    const RigaInCoda& row, RigaDaMandare ready) {
  if (auto* group = std::get_if<RigaDiGruppoDaRimandare>(&ready.invio)) {
    auto resent = co_await stato_di(engine->invio).rinvio_di_gruppo->resend_group_row(*engine, std::move(*group));
    co_return resent;
  }
  // The pair names the existing row and its uid, so the send works on the queued message instead
  // of starting a new one.
  SendRequest request{SendTarget{SendTarget::ByName{std::move(ready.conversazione.testo)}},
                      std::get<protocol::MessageBody>(std::move(ready.invio)), std::move(ready.attachment),
                      std::pair{row.riga, ready.uid}};
  auto sent = co_await send_to_peer(engine, std::move(request));
  if (!sent) co_return std::unexpected(std::move(sent).error());
  co_return std::expected<void, ClientError>{};
}

// With no runtime to run it on the row is sent inline by the caller.
bool start_row_send(const std::shared_ptr<Engine>& engine, const RigaInCoda& row,
                    std::optional<std::string> lane, bool blocks_lane);

boost::asio::awaitable<void> attachment_row_task(std::shared_ptr<Engine> engine, RigaInCoda row) {
  const bool finished = co_await send_queued_row(engine, row);
  // The slot is freed before the worker is started, or the new pass would find it taken and could
  // not start the next attachment. An unfinished row does not start the worker from here, which
  // would repeat a failing send without a pause.
  stato_di(engine->invio).attachment_row_slot.lock()->reset();
  push_event(*engine, eventi::OutboxFlushed{1});
  if (finished) start_send_worker_unless_offline(engine);
}

bool start_row_send(const std::shared_ptr<Engine>& engine, const RigaInCoda& row,
                    std::optional<std::string> lane, bool blocks_lane) {
  auto ex = *engine->runtime.lock();
  if (!ex) return false;
  {
    auto slot = stato_di(engine->invio).attachment_row_slot.lock();
    // A taken slot also answers true, though this row is not started: it stays queued for a later
    // pass. With two deferred rows, the first takes the slot and the second waits. False is kept
    // for the missing runtime, where the caller sends inline.
    if (*slot) return true;
    *slot = RigaDellAllegato{row, std::move(lane), blocks_lane};
  }
  esecuzione::spawn_task(*ex, attachment_row_task(engine, row));
  return true;
}

struct Passata {
  std::set<std::string> busy_lanes;
  struct Rimandata {
    std::optional<std::string> lane;
    RigaInCoda row;
    bool blocks_lane;
  };
  std::vector<Rimandata> deferred;
  // Counts the rows tried in the pass itself, whatever their outcome; rows handed to the separate
  // task are not included.
  std::uint64_t sent = 0;
  bool stop = false;
};

void block(Passata& p, const std::optional<std::string>& lane) {
  if (lane) p.busy_lanes.insert(*lane);
}

boost::asio::awaitable<void> send_in_pass(const std::shared_ptr<Engine>& engine, Passata& p, const RigaInCoda& row,
                                          const std::optional<std::string>& lane) {
  ++p.sent;
  *stato_di(engine->invio).current_lane.lock() = lane;
  const bool finished = co_await send_queued_row(engine, row);
  stato_di(engine->invio).current_lane.lock()->reset();
  // A row sent well does not hold its lane: the next row of the conversation may follow now.
  if (finished) co_return;
  // With a route the trouble is taken to concern this conversation, so just its lane is held and
  // the others go on. Without one the remaining rows would fail too, and the pass stops.
  if (has_route(*engine)) {
    block(p, lane);
  } else {
    p.stop = true;
  }
}

// Deletions for everyone go out only while a session runs; one refused for good is dropped.
boost::asio::awaitable<void> send_pending_deletes(const std::shared_ptr<Engine>& engine) {
  std::vector<store::EliminazioneRimandata> due;
  {
    auto store = engine->store.lock();
    // Asks for in_flight_rows while the store is locked, so code that needs both locks must take
    // the store first. This runs before the session check because it also settles entries that
    // need no sending.
    due = pending_deletes_for_everyone(
        *store, [&](std::int64_t riga) { return stato_di(engine->invio).in_flight_rows.lock()->contains(riga); });
  }
  if (!has_session_sender(*engine)) co_return;
  for (const auto& d : due) {
    // Stands as the result when the username does not normalize, in which case no request is made.
    std::expected<std::string, ClientError> sent = std::unexpected(errore<Codice::contatto_sconosciuto>(d.username));
    if (auto username = protocol::normalize_username(d.username)) {
      SendRequest request{SendTarget{SendTarget::ByName{*username}}, protocol::MessageBody{protocol::MessageBody::Elimina{d.uid}}};
      sent = co_await send_to_peer(engine, std::move(request));
    }
    if (!sent && is_unreachable(sent.error())) {
      invio::annota(esecuzione::Livello::Info, "eliminazione per tutti rimandata: si riprova",
                    {{"errore", error_text(sent.error())}});
      // The entry stays in the store for a later pass. A sent or refused one falls through to the
      // removal below.
      continue;
    }
    if (!sent) {
      invio::annota(esecuzione::Livello::Info, "eliminazione per tutti rimandata rifiutata",
                    {{"errore", error_text(sent.error())}});
    }
    (void)store::eliminazione_per_tutti_remove(*engine->store.lock(), d.riga);
  }
}

boost::asio::awaitable<std::uint64_t> send_pass(const std::shared_ptr<Engine>& engine) {
  Passata p;
  const auto rows = queued_rows(*engine);
  // A copy, so the lock is not held while lane_of locks the store or while a send is awaited.
  const auto in_flight = *stato_di(engine->invio).in_flight_rows.lock();
  // Sends already under way elsewhere hold their lanes from the start, so a queued row cannot
  // overtake them.
  for (const auto riga : in_flight) block(p, lane_of(*engine, {std::nullopt, riga}));
  for (const auto& row : rows) {
    const auto lane = lane_of(*engine, row);
    // An earlier row of the same conversation is held, so this one stays queued to keep the order.
    if (lane && p.busy_lanes.contains(*lane)) continue;
    if (auto slot = *stato_di(engine->invio).attachment_row_slot.lock(); slot && slot->row == row) {
      if (slot->blocks_lane) block(p, lane);
      continue;
    }
    if (auto attachment = row_attachment_id(*engine, row);
        attachment && upload_record_exists(*engine, *attachment)) {
      const bool uploading = attachment_uploading(*engine, *attachment);
      // An upload already running does not hold the lane, one still to be started does. With a
      // photo followed by a text, the text goes out now if the photo is uploading, and waits
      // behind it otherwise.
      if (!uploading) block(p, lane);
      p.deferred.push_back({lane, row, !uploading});
      continue;
    }
    // Looked up again because sends awaited earlier in this loop give other sends time to start
    // after the copy was taken.
    if (stato_di(engine->invio).in_flight_rows.lock()->contains(row.riga)) {
      block(p, lane);
      continue;
    }
    co_await send_in_pass(engine, p, row, lane);
    if (p.stop) break;
  }
  // Started after the loop, so a long upload does not delay rows of other conversations.
  for (const auto& d : p.deferred) {
    if (p.stop) break;
    if (!start_row_send(engine, d.row, d.lane, d.blocks_lane)) co_await send_in_pass(engine, p, d.row, d.lane);
  }
  // The pass may have changed which rows are queued: waiting attachments no row wants go.
  check_waiting_attachments(engine);
  // Runs even after a stopped pass; it checks for a session by itself.
  co_await send_pending_deletes(engine);
  co_return p.sent;
}

// The worker tries the row again after a transient failure, so none of the requests made here
// is repeated on its own.
boost::asio::awaitable<bool> upload_and_send(std::shared_ptr<Engine> engine, RigaInCoda row, RigaDaMandare ready) {
  // True means the worker is done with the row, sent or given up; false means it should be tried
  // later.
  if (attachment_waits_for_upload(*engine, ready.attachment)) {
    auto up = co_await upload_for(*engine, ready.conversazione, *ready.attachment);
    if (!up) {
      if (is_unreachable(up.error())) co_return false;
      give_up_queued_row(*engine, row);
      co_return true;
    }
  }
  // The upload may take long, and the row can leave the queue meanwhile; sending it then would put
  // out a message no longer wanted.
  if (!row_still_queued(*engine, row)) co_return true;
  auto sent = co_await send_again(engine, row, std::move(ready));
  // A send that succeeds while the row is still queued counts as unfinished, so its lane stays
  // held.
  if (sent) co_return !row_still_queued(*engine, row);
  if (is_unreachable(sent.error())) {
    (void)store::row_requeue(*engine->store.lock(), table_of(row), row.riga);
    co_return false;
  }
  invio::annota(esecuzione::Livello::Info, "una riga in coda non partira",
                {{"errore", error_text(sent.error())}, {"riga", std::to_string(row.riga)}});
  give_up_queued_row(*engine, row);
  co_return true;
}

}  // namespace

// The caller keeps the store locked throughout. Rows in flight are skipped, since it is not yet
// settled whether their message goes out.
std::vector<store::EliminazioneRimandata> pending_deletes_for_everyone(
    store::Store& store, const std::function<bool(std::int64_t)>& in_flight) {
  auto listed = store::eliminazione_per_tutti_list(store);
  std::vector<store::EliminazioneRimandata> out;
  if (!listed) return out;
  for (auto& d : *listed) {
    if (in_flight(d.riga)) continue;
    if (!d.uscita) {
      // If the message can still be marked unsent it has not gone out, so there is nothing to
      // delete at the peer and the entry is dropped. Otherwise it is recorded as gone out, and the
      // deletion has to be sent.
      if (mark_unsent(store, d.riga, d.uid)) {
        (void)store::eliminazione_per_tutti_remove(store, d.riga);
        continue;
      }
      (void)store::eliminazione_per_tutti_mark_sent(store, d.riga);
      d.uscita = true;
    }
    out.push_back(std::move(d));
  }
  return out;
}

boost::asio::awaitable<std::expected<void, ClientError>> upload_row_attachment(Engine& engine, const std::string& username,
                                                                              const protocol::AttachmentRef& attachment) {
  const Destinazione conversazione{TipoDestinazione::peer, username};
  auto uploaded = co_await upload_for(engine, conversazione, attachment);
  co_return uploaded;
}

std::optional<std::string> current_row_send_peer(Engine& engine) {
  auto slot = stato_di(engine.invio).attachment_row_slot.lock();
  // Reports just an attachment row that holds its conversation; one whose upload was already
  // running when it was deferred gives nothing.
  if (!*slot || !(*slot)->blocks_lane) return std::nullopt;
  return (*slot)->lane;
}

bool row_still_queued(Engine& engine, const RigaInCoda& row) {
  auto queued = store::row_queued_without_copy(*engine.store.lock(), ref_of(row));
  return queued && *queued;
}

std::optional<std::string> row_attachment_id(Engine& engine, const RigaInCoda& row) {
  auto store = engine.store.lock();
  if (row.group_id) {
    auto message = store::group_message_get<CodiceDelMessaggioDiGruppo>(*store, *row.group_id, row.riga);
    if (!message || !*message) return std::nullopt;
    // The record's own reference comes first; the separate read covers rows whose record carries
    // none.
    if ((*message)->record.attachment) return (*message)->record.attachment->id;
    auto ref = store::group_message_attachment_by_id(*store, *row.group_id, row.riga);
    if (!ref || !*ref) return std::nullopt;
    return (*ref)->id;
  }
  auto message = store::get_message(*store, row.riga);
  if (!message || !*message) return std::nullopt;
  if ((*message)->message.attachment) return (*message)->message.attachment->id;
  auto ref = store::message_attachment_by_id(*store, row.riga);
  if (!ref || !*ref) return std::nullopt;
  return (*ref)->id;
}

// A row that will not be sent lets its upload go from this run, and a waiting upload that no
// row wants any more is abandoned with it.
void give_up_queued_row(Engine& engine, const RigaInCoda& row) {
  (void)store::queued_row_mark_unsent(*engine.store.lock(), ref_of(row));
  // The store lock of the line above ends with its statement, which matters because
  // row_attachment_id locks the store again.
  if (const auto attachment = row_attachment_id(engine, row)) forget_upload(engine, *attachment);
  if (auto shared = engine.self.lock()) check_waiting_attachments(std::move(shared));
}

// Returns true when the row was sent, given up or had already left the queue, and false when it
// should be tried again.
boost::asio::awaitable<bool> send_queued_row(std::shared_ptr<Engine> engine, RigaInCoda row) {
  if (!row_still_queued(*engine, row)) co_return true;
  const auto now_ms = engine->orologio->unix_ms();
  auto ready = read_queued_row(*engine, row, now_ms);
  if (!ready) {
    give_up_queued_row(*engine, row);
    co_return true;
  }
  auto& marker = engine->net->queued_send_marker;
  co_return co_await marker.entro(upload_and_send(engine, std::move(row), std::move(*ready)));
}

boost::asio::awaitable<void> send_worker(std::shared_ptr<Engine> engine) {
  auto& s = stato_di(engine->invio);
  for (;;) {
    if (s.worker_running.exchange(true)) {
      // The running worker reads worker_rerun after clearing worker_running, so the request is set
      // first and the flag read again after. If the worker is still running it will see the
      // request; if it ended in between, this call loops and takes over. The reverse order could
      // lose a wake-up.
      s.worker_rerun = true;
      if (s.worker_running) co_return;
      continue;
    }
    s.worker_rerun = false;
    const auto sent = co_await send_pass(engine);
    if (sent > 0) push_event(*engine, eventi::OutboxFlushed{sent});
    s.worker_running = false;
    if (!s.worker_rerun) break;
  }
  bool deletions = false;
  if (auto listed = store::eliminazione_per_tutti_list(*engine->store.lock())) deletions = !listed->empty();
  if (!queued_rows(*engine).empty() || deletions) {
    // Without a session no retry is scheduled, and the count of retries is left as it is. It goes
    // back to zero just when neither rows nor deletions remain.
    if (has_session_sender(*engine)) schedule_send_retry(engine);
  } else {
    s.retry_count = 0;
  }
}

}  // namespace qv::client
