/*
 * Keeps the stored rows of outgoing messages in step with their sending: it writes the row, hands
 * it to the worker, tracks whether its first copy has left, and decides whether it must wait
 * behind earlier ones. It also prepares the opening messages that devices still need, by reading
 * each live session first and writing only if some opening is due. Most functions take the store
 * lock themselves, so they must not be called with it held. Events are pushed and the worker is
 * started only after that lock is released.
 */
#include "invio/righe.hpp"

#include <algorithm>

#include "qv/client/diretto/consegna_diretta.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "invio/ingresso.hpp"
#include "invio/lavoratore.hpp"
#include "qv/client/invio.hpp"
#include "qv/client/messaggi/corpi.hpp"
#include "qv/client/messaggi/righe.hpp"
#include "annotatore.hpp"
#include "qv/client/allegati.hpp"
#include "invio/stato_dell_area.hpp"
#include "qv/client/stato_della_sessione.hpp"
#include "qv/protocol/comune/labels.hpp"
#include "qv/store/account/scarto.hpp"
#include "qv/store/allegati/caricamenti.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/contatti/impostazioni_conversazione.hpp"
#include "qv/store/messaggi/a_vista.hpp"
#include "qv/store/messaggi/nuovi_messaggi.hpp"
#include "qv/store/messaggi/righe.hpp"
#include "qv/store/messaggi/senza_frame.hpp"

namespace qv::client {

namespace {

// Looks at the message's own attachment first, then at the reference stored for the row. A read
// error gives the same answer as no attachment, which makes must_wait_behind_earlier_rows treat
// the row as blocking.
std::optional<std::string> row_attachment_of(store::Store& store, std::int64_t riga) {
  auto row = store::get_message(store, riga);
  if (!row || !*row) return std::nullopt;
  if ((*row)->message.attachment) return (*row)->message.attachment->id;
  auto ref = store::message_attachment_by_id(store, riga);
  if (!ref || !*ref) return std::nullopt;
  return (*ref)->id;
}

bool has_upload_record(store::Store& store, std::string_view id) {
  auto record = store::caricamento_get(store, id);
  return record && *record;
}

// Every device's opening and its sent mark in one transaction.
std::expected<void, ClientError> mark_initial_messages(store::Store& store, const protocol::IdentityAddress& peer,
                                                       std::span<const Uuid> devices,
                                                       std::map<Uuid, protocol::InitialMessage>& initial,
                                                       std::uint64_t now_ms) {
  if (auto begun = store::detail::transaction_begin_immediate(store); !begun) {
    return std::unexpected(client_error_from_store(begun.error()));
  }
  // Wrapped in a lambda so that each early return still passes through transaction_finish below,
  // which commits or rolls back by its outcome.
  auto step = [&]() -> std::expected<void, ClientError> {
    for (const auto& d : devices) {
      if (initial.contains(d)) continue;
      auto loaded = load_live_session(store, peer, d);
      if (!loaded) return std::unexpected(loaded.error());
      if (!*loaded) continue;
      auto& s = **loaded;
      if (!next_send_carries_initial(s, now_ms)) continue;
      // The opening is copied out for this send, and the session is stamped and saved with the
      // time it went, which the next check of whether it is due can use.
      initial.emplace(d, *s.iniziale);
      s.iniziale_mandato_ms = now_ms;
      if (auto saved = save_live_session(store, peer, d, s, now_ms, ChiaviKem::come_salvate); !saved) return saved;
    }
    // Covers the openings the caller already had in the map as well as those just added, so each
    // one gets its sent mark.
    for (const auto& [d, message] : initial) {
      if (auto put = store::handshake_mandato_put(store, peer, d.text(), now_ms); !put) {
        return std::unexpected(client_error_from_store(put.error()));
      }
    }
    return {};
  };
  auto done = step();
  auto finished = store::detail::transaction_finish(store, done.has_value());
  if (!done) return done;
  if (!finished) return std::unexpected(client_error_from_store(finished.error()));
  return {};
}

// What one read of a device's live session tells the send: whether it has no sending chain yet,
// and whether it sends its opening again now.
struct Apertura {
  bool senza_catena = false;
  bool dovuta = false;
};

std::expected<std::map<Uuid, Apertura>, ClientError> read_openings(store::Store& store,
                                                                   const protocol::IdentityAddress& peer,
                                                                   std::span<const Uuid> devices,
                                                                   const std::map<Uuid, protocol::InitialMessage>& initial,
                                                                   std::uint64_t now_ms) {
  std::map<Uuid, Apertura> out;
  for (const auto& d : devices) {
    auto loaded = load_live_session(store, peer, d);
    // A device opened in this send has its opening already, whatever its stored session.
    if (!loaded && initial.contains(d)) continue;
    if (!loaded) return std::unexpected(loaded.error());
    // A device without a session gets no entry, and the ordering below then treats it like one
    // that has a chain.
    if (!*loaded) continue;
    // An opening already in the map is not due a second time, but the missing chain is still noted
    // for the ordering.
    out[d] = Apertura{!(*loaded)->ratchet.send_chain, !initial.contains(d) && next_send_carries_initial(**loaded, now_ms)};
  }
  return out;
}

// Every device's opening and its sent mark in one commit, which does not wait for the disk: the
// seal that follows waits for it before anything leaves, and these frames reach it first. Most
// sends carry no opening and need no commit for them.
std::expected<void, ClientError> mark_due_openings(store::Store& store, const protocol::IdentityAddress& peer,
                                                   std::span<const Uuid> devices,
                                                   std::map<Uuid, protocol::InitialMessage>& initial,
                                                   const std::map<Uuid, Apertura>& read, std::uint64_t now_ms) {
  if (initial.empty() && std::ranges::none_of(read, [](const auto& r) { return r.second.dovuta; })) return {};
  return store::without_waiting_for_the_disk(
      store, [&] { return mark_initial_messages(store, peer, devices, initial, now_ms); }, client_error_from_store);
}

}  // namespace

std::expected<std::int64_t, ClientError> write_sending_row(Engine& engine, const RigaNuova& row, bool events,
                                                           ClaimedRows* claim) {
  std::int64_t riga = 0;
  {
    auto store = engine.store.lock();
    const std::uint64_t now_ms = engine.orologio->unix_ms();
    store::NewMessage m = message_row_of_body(row.peer, row.body, row.uid, row.attachment);
    m.outgoing = true;
    m.at_ms = now_ms;
    m.state = std::string(row.state);
    auto expiry = message_expiry(*store, row.peer, now_ms);
    if (!expiry) return std::unexpected(expiry.error());
    if (*expiry) m.expires_at = static_cast<std::int64_t>(**expiry);
    m.archive_recipients.assign(row.archive_recipients.begin(), row.archive_recipients.end());
    const auto write = [&](store::Store& s) -> store::Result<std::int64_t> {
      QV_TRY(auto id, store::store_message(s, m, {}, now_ms));
      // The queued mark is written in the same transaction as the row, so neither can exist
      // without the other.
      if (row.state == store::kInCoda) QV_TRY_VOID(store::senza_frame_add(s, 0, id));
      return id;
    };
    // A row being sent is the caller's to end: its seal's commit waits for the disk before
    // anything leaves, and a failed send commits the row's end, which does too. Lost to a power
    // cut before either, the message had not left, nor had its send been answered. A queued row
    // waits for the worker, and for the disk now.
    auto written = row.state == store::kInInvio ? store::in_write_transaction_unsynced(*store, write)
                                                : store::in_write_transaction(*store, write);
    if (!written) return std::unexpected(client_error_from_store(written.error()));
    riga = *written;
    // Claimed while the store is still locked, so whoever takes the store next finds the row
    // already claimed.
    if (claim) claim->claim_row(riga);
  }
  if (events) {
    push_event(engine, eventi::MessageQueued{protocol::address_to_text(row.peer), riga});
    if (is_call_text(row.body)) push_event(engine, eventi::RegistroChiamateCambiato{});
  }
  return riga;
}

// Returns nothing when the row could not be requeued, and the claims then stay with the caller.
// Otherwise they are released before the worker starts, so that it can take the row. The returned
// id is freshly made and is not stored here.
std::expected<std::optional<std::string>, ClientError> hand_row_to_worker(const std::shared_ptr<Engine>& engine,
                                                                        std::int64_t riga, ClaimedRows& claims) {
  {
    auto store = engine->store.lock();
    auto moved = store::row_requeue(*store, 0, riga);
    if (!moved) return std::unexpected(client_error_from_store(moved.error()));
    if (!*moved) return std::optional<std::string>{};
  }
  claims.release_claimed_rows();
  start_send_worker_unless_offline(engine);
  return std::optional<std::string>(fresh_uuid_text());
}

void mark_first_copy_out(Engine& engine, bool row_claimed, std::int64_t riga, bool& done) {
  if (done) return;
  // Set before the removal is tried, so a failed removal is logged once and not repeated for later
  // copies.
  done = true;
  if (!row_claimed) return;
  if (auto removed = store::senza_frame_remove(*engine.store.lock(), 0, riga); !removed) {
    invio::annota(esecuzione::Livello::Avviso, "segno della prima copia non scritto", {{"riga", std::to_string(riga)}});
  }
}

bool attachment_uploading(Engine& engine, std::string_view attachment_id) {
  // The in-memory check comes first and spares the store lock when no upload is running.
  if (!engine.allegati.upload_in_progress(attachment_id)) return false;
  return has_upload_record(*engine.store.lock(), attachment_id);
}

bool upload_record_exists(Engine& engine, std::string_view attachment_id) {
  return has_upload_record(*engine.store.lock(), attachment_id);
}

bool attachment_waits_for_upload(Engine& engine, const std::optional<protocol::AttachmentRef>& attachment) {
  return attachment && upload_record_exists(engine, attachment->id);
}

bool hold_for_offline_or_upload(Engine& engine, const std::optional<protocol::AttachmentRef>& attachment) {
  // Being offline holds the message unless direct delivery is active; even then, an attachment
  // with an upload record still holds it.
  if (engine.linea.offline && !direct_delivery_active(engine)) return true;
  return attachment_waits_for_upload(engine, attachment);
}

// Keeps messages in order within a conversation. An earlier queued row blocks this one unless its
// attachment is still uploading: for row 12, a queued text row 10 blocks, while a row 9 waiting on
// its upload is passed over. Earlier rows in flight block when they share the conversation tag.
bool must_wait_behind_earlier_rows(Engine& engine, std::int64_t riga) {
  std::vector<std::optional<std::string>> earlier;
  std::optional<std::string> lane;
  bool earlier_held = false;
  {
    auto store = engine.store.lock();
    if (auto rows = store::senza_frame_earlier_queued(*store, riga)) {
      for (auto r : *rows) earlier.push_back(row_attachment_of(*store, r));
    }
    if (auto tag = store::row_conversation_tag(*store, {std::nullopt, riga})) lane = *tag;
    // This copies the set, so its lock is released at once and not held through the store reads
    // below.
    const auto in_flight = *stato_di(engine.invio).in_flight_rows.lock();
    for (const auto other : in_flight) {
      if (other >= riga || !lane) continue;
      auto tag = store::row_conversation_tag(*store, {std::nullopt, other});
      if (tag && *tag == lane) earlier_held = true;
    }
  }
  if (earlier_held) return true;
  // Done after the store lock is gone, because attachment_uploading may take that lock itself.
  for (const auto& attachment : earlier) {
    if (!attachment || !attachment_uploading(engine, *attachment)) return true;
  }
  // Without a conversation tag there is nothing to compare with the sends under way.
  if (!lane) return false;
  if (current_row_send_peer(engine) == lane) return true;
  return *stato_di(engine.invio).current_lane.lock() == lane;
}

bool row_deleted_during_send(Engine& engine, bool row_claimed, std::int64_t riga) {
  if (!row_claimed) return false;
  auto row = store::get_message(*engine.store.lock(), riga);
  // A row that cannot be read is not taken as deleted; only a missing row or one marked deleted
  // is.
  if (!row) return false;
  return !*row || (*row)->message.deleted;
}

std::expected<void, ClientError> order_devices_and_prepare_initial_messages(
    Engine& engine, const protocol::IdentityAddress& peer, std::vector<Uuid>& devices,
    std::map<Uuid, protocol::InitialMessage>& initial, std::uint64_t now_ms) {
  auto store = engine.store.lock();
  auto read = read_openings(*store, peer, devices, initial, now_ms);
  if (!read) return std::unexpected(read.error());
  // Devices without a sending chain move to the front, and the stable sort keeps the order within
  // each group. If only B and D lack a chain, the list A, B, C, D becomes B, D, A, C.
  std::ranges::stable_sort(devices, {}, [&](const Uuid& d) {
    const auto it = read->find(d);
    return it != read->end() && it->second.senza_catena ? 0 : 1;
  });
  return mark_due_openings(*store, peer, devices, initial, *read, now_ms);
}

// Does the same preparation but leaves the devices in the caller's order. One store lock covers
// both the read and the marking, so the sessions cannot change in between.
std::expected<void, ClientError> prepare_initial_messages(Engine& engine, const protocol::IdentityAddress& peer,
                                                          std::span<const Uuid> devices,
                                                          std::map<Uuid, protocol::InitialMessage>& initial,
                                                          std::uint64_t now_ms) {
  auto store = engine.store.lock();
  auto read = read_openings(*store, peer, devices, initial, now_ms);
  if (!read) return std::unexpected(read.error());
  return mark_due_openings(*store, peer, devices, initial, *read, now_ms);
}

}  // namespace qv::client
