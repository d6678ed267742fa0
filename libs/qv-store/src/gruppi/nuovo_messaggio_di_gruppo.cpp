/*
 * Builds the stored form of a new group message and inserts it as a row. The message is first
 * normalised in memory: expiring attachments get a capped deadline and view-once ones move to
 * their own reference. The record then becomes JSON, and the insert is followed by the optional
 * register hooks, which need the row to exist. Hooks left empty in the registers are skipped.
 */
#include "qv/store/gruppi/nuovo_messaggio_di_gruppo.hpp"

#include <algorithm>
#include <limits>

#include "qv/protocol/messaggi/attachment_sealing.hpp"
#include "qv/protocol/json.hpp"
#include "qv/store/messaggi/lapidi.hpp"
#include "messaggi/genere_a_tempo.hpp"

namespace qv::store {

namespace {

// The length test must come first, because std::equal reads prefix.size() characters from text.
// Folding covers A-Z alone, so "VIDEO/mp4" matches "video/" whatever the locale.
bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char p, char c) {
    auto lower = [](char x) { return x >= 'A' && x <= 'Z' ? static_cast<char>(x - 'A' + 'a') : x; };
    return lower(p) == lower(c);
  });
}


// The view points into the record, so it may be used only while the record lives and stays
// unchanged.
std::optional<std::string_view> attachment_id(const protocol::SealedGroupMessage& record) {
  const auto& first = record.attachment ? record.attachment : record.a_vista_rif;
  if (!first || first->id.empty()) return std::nullopt;
  return std::string_view(first->id);
}

}  // namespace

protocol::SealedGroupMessage group_message_record(const NewGroupMessage& m, std::optional<protocol::MessageBody> speciale,
                                                  bool deleted, bool edited, std::uint64_t now) {
  protocol::SealedGroupMessage record;
  record.sender = m.sender;
  record.body = m.body;
  record.attachment = m.attachment;
  if (record.attachment && record.attachment->scade_alle_ms) {
    auto& a = *record.attachment;
    auto max = std::numeric_limits<std::uint64_t>::max();
    // Saturates instead of wrapping when at_ms is close to the 64-bit maximum; the sender's own
    // deadline can then only shorten the limit.
    std::uint64_t limit = m.at_ms > max - kMaxTimedAttachmentMs ? max : m.at_ms + kMaxTimedAttachmentMs;
    limit = std::min(limit, *a.scade_alle_ms);
    auto genere = genere_of(a.mime);
    // A limit equal to now already counts as expired. With a deadline of 5000 and now at 6000 the
    // attachment and body are dropped, yet a_tempo stays behind, marked as gone.
    bool available = limit > std::max(now, m.at_ms);
    record.a_tempo = protocol::ATempo{limit, genere, !available};
    if (available) {
      a.scade_alle_ms = limit;
      a.protetto = true;
    } else {
      record.attachment.reset();
      record.body.clear();
    }
  }
  if (record.attachment && record.attachment->visioni) {
    // Zero views become 1 and 200 become 3. An outgoing copy starts with none left.
    auto v = std::clamp<std::uint8_t>(*record.attachment->visioni, 1, 3);
    record.a_vista = protocol::AVista{v, m.outgoing ? std::uint8_t{0} : v,
                                      starts_with_ascii_nocase(record.attachment->mime, "video/"), m.outgoing, false};
    // A view-once attachment without its key could never be opened: it is dropped.
    if (!record.attachment->key.empty()) record.a_vista_rif = std::move(record.attachment);
    // Needed even after the move, since a moved-from optional still holds a value.
    record.attachment.reset();
  }
  record.uid = m.uid;
  record.forwarded = m.forwarded;
  record.reply_to = m.reply_to;
  record.sondaggio = m.sondaggio;
  record.archive_recipients = m.archive_recipients;
  record.edited = edited && !deleted;
  record.speciale = std::move(speciale);
  record.avviso = m.avviso;
  if (deleted) sealed_group_message_blank(record);
  return record;
}

Result<std::int64_t> group_message_insert(Store& store, const NewGroupMessage& m,
                                          std::optional<protocol::MessageBody> speciale, bool deleted, bool edited,
                                          std::uint64_t now_ms, const GroupInsertRegisters& registers) {
  auto record = group_message_record(m, std::move(speciale), deleted, edited, now_ms);
  bool views = !m.outgoing && record.a_vista.has_value();
  if (views && registers.take_views) {
    // Must precede the serialisation below, so that openings received earlier are part of the
    // stored JSON.
    QV_TRY(record.a_vista_aperte, registers.take_views(store, m.group_id, m.uid, *record.a_vista, record.a_vista_rif));
  }
  NewGroupMessageRow row{m.group_id, m.outgoing, protocol::json::to_json(record),
                         static_cast<std::int64_t>(std::min<std::uint64_t>(m.at_ms, std::numeric_limits<std::int64_t>::max())),
                         m.state, m.da_annunciare};
  auto id = group_message_insert(store, row);
  // The JSON is plaintext, so it is wiped before the result is checked, on failure too.
  secure_wipe(row.record.data(), row.record.size());
  if (!id) return id;
  if (views && registers.drop_views) QV_TRY_VOID(registers.drop_views(store, m.group_id, m.uid));
  if (!deleted && registers.note_timed)
    QV_TRY_VOID(registers.note_timed(store, m.group_id, *id, record.a_tempo, attachment_id(record), m.outgoing));
  return id;
}

}  // namespace qv::store
