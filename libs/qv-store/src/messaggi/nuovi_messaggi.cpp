/*
 * Turns new messages into sealed rows and makes two later changes to stored ones. For a new
 * message the record is built first, with its timer and view-once rules applied, then the call
 * step settles the row's state, and then the row and its side entries are written in one
 * transaction. System rows share the same insert but none of that bookkeeping. The later changes
 * find the row and the conversation's key, open the record, and then either reseal it with new
 * archive recipients or move its state from queued to unsent.
 */
#include "qv/store/messaggi/nuovi_messaggi.hpp"

#include <algorithm>

#include "qv/protocol/messaggi/attachment_sealing.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/messaggi/a_vista.hpp"
#include "qv/store/messaggi/lapidi.hpp"
#include "qv/store/allegati/orfani.hpp"
#include "qv/store/messaggi/senza_frame.hpp"
#include "messaggi/righe_di_chiamata.hpp"
#include "messaggi/righe_sigillate.hpp"
#include "messaggi/genere_a_tempo.hpp"

namespace qv::store {

namespace {

// On the path of a new contact's first message: prepared ahead when a session starts.
const SqlAnticipata kNuovaRiga{
    "INSERT INTO messages (peer_idx, outgoing, sealed_body, at_ms, state, expires_at, uid_idx, da_annunciare)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"};

// Seven days and one hour: the longest a timed attachment is kept after its message.
constexpr std::uint64_t kLongestTimed = 608'400'000;
constexpr std::uint8_t kMostViews = 3;


// Compares the prefix without regard to ASCII case, so "Video/MP4" counts as video. Only the
// message's side is lowered, so the constant must stay in lower case. The size test comes first
// because std::equal would otherwise read past a short media type.
bool is_video(std::string_view mime) {
  constexpr std::string_view kVideo = "video/";
  return mime.size() >= kVideo.size() && std::equal(kVideo.begin(), kVideo.end(), mime.begin(), [](char a, char b) {
           return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
         });
}

// The record a new message is stored as, before the conversation's own bookkeeping.
protocol::SealedMessage record_of(const NewMessage& m, std::string address_text, bool edited, std::uint64_t now_ms) {
  protocol::SealedMessage out;
  out.peer = std::move(address_text);
  out.body = m.body;
  out.uid = m.uid;
  out.edited = edited;
  out.reply_to = m.reply_to;
  out.archive_recipients = m.archive_recipients;
  out.attachment = m.attachment;
  out.anteprima = m.anteprima;
  out.forwarded = m.forwarded;
  out.speciale = m.speciale;
  if (out.attachment && out.attachment->scade_alle_ms) {
    // The attachment's own expiry can shorten the longest time but not extend it. Example: a
    // message at 1,000,000,000 with an expiry of 2,000,000,000 gets 1,608,400,000. Near the top of
    // the range the sum is held at UINT64_MAX instead of wrapping round to an early time.
    auto until = m.at_ms > UINT64_MAX - kLongestTimed ? UINT64_MAX : m.at_ms + kLongestTimed;
    until = std::min(until, *out.attachment->scade_alle_ms);
    // Taken now because the expired branch drops the attachment, and its media type with it.
    auto genere = genere_of(out.attachment->mime);
    // The expiry must lie after both the present and the message's own time. A message that
    // arrives too late is still stored, but without attachment, text or preview, and with its
    // timed part already marked by the last flag.
    if (until > std::max(now_ms, m.at_ms)) {
      out.attachment->scade_alle_ms = until;
      out.a_tempo = protocol::ATempo{until, genere, false};
    } else {
      out.attachment.reset();
      out.body.clear();
      out.anteprima.reset();
      out.a_tempo = protocol::ATempo{until, genere, true};
    }
  }
  // Runs after the timer step, so an attachment that has already expired gets no view-once part.
  if (out.attachment && out.attachment->visioni) {
    auto v = *out.attachment->visioni;
    // Zero views become one and larger numbers are cut to the maximum: 0 gives 1, 2 stays 2, 9
    // gives 3.
    std::uint8_t visioni = v == 0 ? 1 : std::min(v, kMostViews);
    // The second number starts at zero on an outgoing message and at the full count on an incoming
    // one. The media type is read here, before the reference is moved away below.
    out.a_vista = protocol::AVista{visioni, m.outgoing ? std::uint8_t{0} : visioni, is_video(out.attachment->mime),
                                   m.outgoing, false};
    // The reference is kept apart only when it has a key. Either way the ordinary attachment is
    // cleared, so the rest of the code does not meet a view-once item as a plain one.
    if (!out.attachment->key.empty()) out.a_vista_rif = std::move(out.attachment);
    out.attachment.reset();
  }
  return out;
}

// Views of this message that arrived before it.
Result<void> apply_pending_a_vista_views(Store& store, std::string_view address_text, protocol::SealedMessage& record) {
  QV_TRY(auto pending, pending_a_vista_views_read(store));
  for (const auto& p : pending) {
    // Group entries are passed over, and both the conversation and the uid must match. The first
    // match is counted and ends the search.
    if (p.gruppo || p.conversazione != address_text || p.uid != record.uid) continue;
    a_vista_count_views(record.a_vista, record.a_vista_rif, record.a_vista_aperte, p.rimaste, p.aperte);
    break;
  }
  return {};
}

Result<std::int64_t> insert_row(Store& store, const IndiceCieco& peer_idx, bool outgoing, ByteView sealed,
                                std::int64_t at_ms, std::string_view state, std::optional<std::int64_t> expires_at,
                                std::string_view uid, const std::optional<Bytes>& da_annunciare = std::nullopt) {
  QV_TRY(auto stmt, store.connection().prepare(kNuovaRiga));
  stmt.bind_all(peer_idx, outgoing ? 1 : 0, sealed, at_ms, state, expires_at, uid_idx_of(store, uid), da_annunciare);
  QV_TRY_VOID(stmt.run());
  // Must be read straight after the insert: another insert on the same connection would replace
  // the value.
  return store.connection().last_insert_rowid();
}

Result<std::int64_t> store_message_in_transaction(Store& store, const NewMessage& message, StoreMessageFlags flags,
                                                  std::uint64_t now_ms) {
  auto address = protocol::address_to_text(message.peer);
  // A blanked message is not marked as edited, whatever the caller's flag says.
  auto record = record_of(message, address, flags.edited && !flags.blank, now_ms);
  bool incoming_view_once = !message.outgoing && record.a_vista;
  // Early views change the record, so they are counted before it is sealed. The pending entry is
  // removed only after the row is in, and within the same transaction.
  if (incoming_view_once) QV_TRY_VOID(apply_pending_a_vista_views(store, address, record));
  QV_TRY(auto key, scope_key_get_or_create(store, KeyScope::peer(address)));
  QV_TRY(auto call, detail::call_row_step(store, message, address, key.expose(), flags.skip_removed_check));
  // The id 0 tells the caller that no message row was written, because the call step reported this
  // call as removed.
  if (call.tolta) return 0;
  // Blanking comes after the call step, which works on the message as given, and before the
  // sealing, so the content never reaches the row. The uid survives the blanking and still feeds
  // the row's index below.
  if (flags.blank) sealed_message_blank(record);
  auto sealed = detail::seal_message(store, key.expose(), record);
  std::optional<Bytes> da_annunciare;
  if (message.da_annunciare) da_annunciare = detail::seal_owed_announcement(store, key.expose(), *message.da_annunciare);
  QV_TRY(auto id, insert_row(store, peer_idx_of(store, address), message.outgoing, sealed,
                             capped(message.at_ms), call.state, message.expires_at, record.uid, da_annunciare));
  // The register row takes the id of the message, which is how the two are joined later. A row
  // already there under that id has its flag replaced.
  if (call.non_vista && !flags.blank) {
    QV_TRY(auto stmt, store.connection().prepare("INSERT INTO registro_chiamate (id, non_vista) VALUES (?1, ?2)\n"
                                                 "ON CONFLICT (id) DO UPDATE SET non_vista = excluded.non_vista"));
    stmt.bind_all(id, *call.non_vista ? 1 : 0);
    QV_TRY_VOID(stmt.run());
  }
  if (message.outgoing && call.state == kInInvio) QV_TRY_VOID(senza_frame_add(store, 0, id));
  if (call.da_declassare) QV_TRY_VOID(mark_call_row_duplicate(store, *call.da_declassare));
  if (incoming_view_once) QV_TRY_VOID(pending_a_vista_view_remove(store, address, false, record.uid));
  if (!flags.blank) {
    // A view-once item keeps its reference in a_vista_rif and others in attachment, so both are
    // offered. An attachment that had expired on arrival leaves no blob id here, though its timed
    // part is still handed on.
    auto blob = blob_id_of_refs(record.attachment, record.a_vista_rif);
    QV_TRY_VOID(timed_attachment_put(store, std::nullopt, id, record.a_tempo,
                                     blob ? std::optional<std::string_view>(*blob) : std::nullopt, message.outgoing));
  }
  return id;
}

}  // namespace

// One commit: a kill between the row and its marks would leave a row that nothing resends.
Result<std::int64_t> store_message(Store& store, const NewMessage& message, StoreMessageFlags flags,
                                   std::uint64_t now_ms) {
  return joining_write_transaction(
      store, [&](Store& s) { return store_message_in_transaction(s, message, flags, now_ms); });
}

Result<std::int64_t> insert_system_row(Store& store, const protocol::IdentityAddress& peer,
                                       const protocol::RigaDiSistema& riga, std::int64_t at_ms,
                                       std::optional<std::int64_t> expires_at) {
  auto address = protocol::address_to_text(peer);
  QV_TRY(auto key, scope_key_get_or_create(store, KeyScope::peer(address)));
  // The record holds just the address and the system part, with no text. The row is inserted as
  // incoming.
  protocol::SealedMessage record;
  record.peer = address;
  record.sistema = riga;
  auto sealed = detail::seal_message(store, key.expose(), record);
  return insert_row(store, peer_idx_of(store, address), false, sealed, at_ms, kDiSistema, expires_at, record.uid);
}

Result<bool> set_archive_recipients(Store& store, const protocol::IdentityAddress& peer, std::int64_t riga,
                                    std::span<const std::string> recipients) {
  QV_TRY(auto c, detail::conversation_of(store, peer));
  if (!c) return false;
  Bytes sealed;
  {
    // The conversation is part of the condition, so a row id from elsewhere gives false instead of
    // being opened with this conversation's key.
    QV_TRY(auto stmt, store.connection().prepare("SELECT sealed_body FROM messages WHERE id = ?1 AND peer_idx = ?2"));
    stmt.bind_all(riga, c->peer_idx);
    QV_TRY(bool row, stmt.step());
    if (!row) return false;
    QV_TRY(sealed, stmt.blob(0));
  }
  QV_TRY(auto record, detail::open_record<protocol::SealedMessage>(c->key.expose(), sealed));
  // The new list replaces the old one whole. It lives inside the sealed body, so changing it means
  // opening and sealing the full record again.
  record.archive_recipients.assign(recipients.begin(), recipients.end());
  QV_TRY(auto stmt, store.connection().prepare("UPDATE messages SET sealed_body = ?1 WHERE id = ?2"));
  stmt.bind_all(detail::seal_message(store, c->key.expose(), record), riga);
  QV_TRY_VOID(stmt.run());
  return true;
}

Result<bool> mark_queued_unsent(Store& store, std::int64_t riga, std::string_view uid) {
  std::optional<IndiceCieco> peer_idx;
  Bytes sealed;
  {
    QV_TRY(auto stmt, store.connection().prepare("SELECT peer_idx, sealed_body FROM messages WHERE id = ?1 AND state = ?2"));
    stmt.bind_all(riga, kInCoda);
    QV_TRY(bool row, stmt.step());
    if (!row) return false;
    peer_idx = indice_cieco_at(stmt, 0);
    QV_TRY(sealed, stmt.blob(1));
  }
  QV_TRY(auto key, key_slot_lookup(store, peer_idx));
  if (!key) return false;
  auto record = detail::try_open<protocol::SealedMessage>(key->expose(), sealed);
  // The row id alone is not enough: the uid inside the sealed record must be the expected one too.
  // A body that does not open gives false here, not an error.
  if (!record || record->uid != uid) return false;
  // Guarded again: the row may have moved on since it was read.
  QV_TRY(auto stmt, store.connection().prepare("UPDATE messages SET state = ?2 WHERE id = ?1 AND state = ?3"));
  stmt.bind_all(riga, kNonInviato, kInCoda);
  QV_TRY_VOID(stmt.run());
  // Zero changes means the row left the queued state after the read above, and the caller gets
  // false.
  return store.connection().changes() > 0;
}

}  // namespace qv::store
