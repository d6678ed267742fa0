/*
 * Moves outgoing rows of both message tables between sending states and keeps the senza_frame
 * marks in step with those moves. Single-row moves go through row_move, which follows an entry of
 * kMosse: the states it may start from, the state it ends in and what becomes of the mark. The
 * queue queries join the marks with state kInCoda, so a row is listed only while it has both.
 * recover_interrupted_sends first drops the marks of one-to-one rows found in the outbox, then
 * puts the rows being sent back to kInCoda.
 */
#include "qv/store/messaggi/senza_frame.hpp"

#include <array>

#include <fmt/format.h>

#include "qv/protocol/json.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/messaggi/messaggi.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/messaggi/righe.hpp"

namespace qv::store {

namespace {

// The state is written into the text, so the plan reads the outgoing rows in that state from
// their partial index as prepared: a state bound as a value would have the statement parsed
// again at every step, the plan waiting on it.
std::string outgoing_in(std::string_view state, std::string_view alias) {
  // The alias goes directly before both column names, so it must bring its own dot: "m." gives
  // m.outgoing and m.state, and an empty alias gives the bare names. The state is pasted between
  // quotes as it is, so pass only the state constants here.
  return fmt::format("{0}outgoing = 1 AND {0}state = '{1}'", alias, state);
}

// Tests the state alone, not the mark: a statement that needs the mark must join senza_frame
// itself.
std::string being_sent(std::string_view alias = "") { return outgoing_in(kInInvio, alias); }

// Built once: they are on the path of every send.
const std::string kCodaDelPari = fmt::format(
    "SELECT EXISTS(SELECT 1 FROM messages m\n"
    "JOIN senza_frame s ON s.gruppo = 0 AND s.riga = m.id\n"
    "WHERE m.peer_idx = ?1 AND {})",
    outgoing_in(kInCoda, "m."));
// On the path of a new contact's first message: prepared ahead when a session starts.
const SqlAnticipata kInCodaPerIlPari{kCodaDelPari};
// One-to-one rows give NULL as second column, which senza_frame_queued_rows reads as a ref without
// group_id. ORDER BY 3, 1 sorts both halves together by at_ms, then by id. The two tables number
// their rows separately, so an id alone does not tell which table it came from.
const std::string kInCodaTutte = fmt::format(
    "SELECT m.id, NULL, m.at_ms FROM messages m\n"
    "JOIN senza_frame s ON s.gruppo = 0 AND s.riga = m.id\n"
    "WHERE {}\n"
    "UNION ALL\n"
    "SELECT g.id, g.group_id, g.at_ms FROM group_messages g\n"
    "JOIN senza_frame s ON s.gruppo = 1 AND s.riga = g.id\n"
    "WHERE {}\n"
    "ORDER BY 3 ASC, 1 ASC",
    outgoing_in(kInCoda, "m."), outgoing_in(kInCoda, "g."));
// The row ?1 itself is left out by the strict comparison. When no message has that id the inner
// SELECT is NULL, the comparison with it matches nothing, and the list is empty.
const std::string kInCodaPrima = fmt::format(
    "SELECT m.id FROM messages m\n"
    "JOIN senza_frame s ON s.gruppo = 0 AND s.riga = m.id\n"
    "WHERE m.peer_idx = (SELECT peer_idx FROM messages WHERE id = ?1)\n"
    "AND m.id < ?1 AND {}\n"
    "ORDER BY m.id",
    outgoing_in(kInCoda, "m."));
const std::string kInCodaDelGruppo = fmt::format(
    "SELECT g.id FROM group_messages g\n"
    "JOIN senza_frame s ON s.gruppo = 1 AND s.riga = g.id\n"
    "WHERE g.group_id = ?1 AND {}\n"
    "ORDER BY g.id",
    outgoing_in(kInCoda, "g."));

constexpr std::array<std::string_view, 2> kDaCodaOInvio{kInCoda, kInInvio};
constexpr std::array<std::string_view, 1> kDaCoda{kInCoda};
// Outgoing rows that no device of the counterpart has taken yet, or that it could not open.
constexpr std::array<std::string_view, 4> kDaRimandare{kInCoda, kInInvio, kNonInviato, kNonAperto};

// Which rows may move where. A row being sent ("in_invio") is never given up here, and a row
// the service already took ("inviato") is never put back in the queue nor sent again.
constexpr std::array<MossaUscente, 3> kMosse{{
    {"row_mark_sending", false, kDaRimandare, kInInvio, MossaUscente::Segno::Aggiungi},
    {"row_requeue", true, kDaCodaOInvio, kInCoda, MossaUscente::Segno::Invariato},
    {"queued_row_mark_unsent", true, kDaCoda, kNonInviato, MossaUscente::Segno::Togli},
}};

// These names point into kMosse by position, so an entry inserted or moved there must be followed
// here, or a call would run another move.
constexpr const MossaUscente& kMarkSending = kMosse[0];
constexpr const MossaUscente& kRequeue = kMosse[1];
constexpr const MossaUscente& kMarkUnsent = kMosse[2];

// The value 1 means a group row, anything else a one-to-one row; the gruppo column of senza_frame
// uses the same 0 and 1.
std::string_view table_of(int gruppo) { return gruppo == 1 ? "group_messages" : "messages"; }

// The group_id is only made present, as an empty string, because row_move needs the table and the
// row but not the group's name. Such a ref must not reach row_conversation_tag, which would answer
// "g:" with nothing after it.
OutgoingRowRef ref_of(int gruppo, std::int64_t riga) {
  OutgoingRowRef ref;
  if (gruppo == 1) ref.group_id.emplace();
  ref.riga = riga;
  return ref;
}

// The key holds the row id without its table, so it may be used for group rows only: a one-to-one
// row can have the same id.
std::string chi_c_era_key(std::int64_t riga) { return fmt::format("chi_c_era:{}", riga); }

Result<std::vector<std::int64_t>> ids(Statement& stmt) {
  return stmt.collect([](const Statement& row) { return row.i64(0); });
}

// Takes every outgoing row being sent in that table, marked or not, and leaves the marks as they
// are.
Result<std::int64_t> requeue_all(Store& store, int gruppo) {
  QV_TRY(auto stmt, store.connection().prepare(
                        fmt::format("UPDATE {} SET state = ?1 WHERE {}", table_of(gruppo), being_sent())));
  stmt.bind(1, kInCoda);
  QV_TRY_VOID(stmt.run());
  return store.connection().changes();
}

}  // namespace

std::span<const MossaUscente> mosse_uscenti() { return kMosse; }

// Gives true when the row was updated. A missing row, a state outside m.da, or a missing mark
// where the move requires one gives false, not an error.
Result<bool> row_move(Store& store, const OutgoingRowRef& ref, const MossaUscente& m) {
  // Refused before anything is written: once its mark is gone, a row can be neither requeued nor
  // marked unsent through these moves.
  if (m.solo_senza_copia) {
    QV_TRY(bool marked, senza_frame_has(store, ref.gruppo(), ref.riga));
    if (!marked) return false;
  }
  std::string sql = fmt::format("UPDATE {} SET state = ?2 WHERE id = ?1 AND state IN (", table_of(ref.gruppo()));
  // ?1 is the row and ?2 the new state, so the starting states begin at ?3. For kDaCodaOInvio the
  // list becomes "?3, ?4"; the binding loop below uses the same offset.
  for (std::size_t i = 0; i < m.da.size(); ++i) sql += fmt::format("{}?{}", i == 0 ? "" : ", ", i + 3);
  sql += ")";
  std::int64_t changed = 0;
  {
    QV_TRY(auto stmt, store.connection().prepare(sql));
    stmt.bind_all(ref.riga, m.a);
    for (std::size_t i = 0; i < m.da.size(); ++i) stmt.bind(static_cast<int>(i + 3), m.da[i]);
    QV_TRY_VOID(stmt.run());
    // Read before the mark is touched, since the insert or delete on senza_frame would replace the
    // connection's count.
    changed = store.connection().changes();
  }
  // The mark follows only a move that happened. Marking unsent a row that is in kInInvio changes
  // no row, so its mark stays.
  switch (m.segno) {
    case MossaUscente::Segno::Invariato: break;
    case MossaUscente::Segno::Aggiungi:
      if (changed > 0) QV_TRY_VOID(senza_frame_add(store, ref.gruppo(), ref.riga));
      break;
    case MossaUscente::Segno::Togli:
      if (changed > 0) QV_TRY_VOID(senza_frame_remove(store, ref.gruppo(), ref.riga));
      break;
  }
  return changed > 0;
}

Result<void> senza_frame_add(Store& store, int gruppo, std::int64_t riga) {
  // row_mark_sending accepts a row already in kInInvio, so the same pair can arrive again; OR
  // IGNORE keeps a uniqueness conflict from failing the move.
  QV_TRY(auto stmt, store.connection().prepare("INSERT OR IGNORE INTO senza_frame (gruppo, riga) VALUES (?1, ?2)"));
  stmt.bind_all(gruppo, riga);
  return stmt.run();
}

Result<bool> senza_frame_has(Store& store, int gruppo, std::int64_t riga) {
  QV_TRY(auto stmt, store.connection().prepare("SELECT 1 FROM senza_frame WHERE gruppo = ?1 AND riga = ?2"));
  stmt.bind_all(gruppo, riga);
  return stmt.step();
}

Result<void> senza_frame_remove(Store& store, int gruppo, std::int64_t riga) {
  {
    QV_TRY(auto stmt, store.connection().prepare("DELETE FROM senza_frame WHERE gruppo = ?1 AND riga = ?2"));
    stmt.bind_all(gruppo, riga);
    QV_TRY_VOID(stmt.run());
  }
  // The member list saved by ricorda_chi_c_era goes together with the mark. It is skipped for
  // one-to-one rows, whose id may equal that of a group row still needing its list.
  if (gruppo == 1) return meta_delete(store, chi_c_era_key(riga));
  return {};
}

// The outcome of the move is dropped: a row in some other state, or no row at all, is left alone
// and still counts as success.
Result<void> row_mark_sending(Store& store, int gruppo, std::int64_t riga) {
  QV_TRY_VOID(row_move(store, ref_of(gruppo, riga), kMarkSending));
  return {};
}

// A marked row already in the queue also gives true, because SQLite counts the rows an UPDATE
// matches even when the value stays the same.
Result<bool> row_requeue(Store& store, int gruppo, std::int64_t riga) {
  return row_move(store, ref_of(gruppo, riga), kRequeue);
}

Result<void> queued_row_mark_unsent(Store& store, const OutgoingRowRef& ref) {
  QV_TRY_VOID(row_move(store, ref, kMarkUnsent));
  return {};
}

// True only with both the mark and state kInCoda; a missing row or a NULL state gives false.
Result<bool> row_queued_without_copy(Store& store, const OutgoingRowRef& ref) {
  QV_TRY(bool marked, senza_frame_has(store, ref.gruppo(), ref.riga));
  if (!marked) return false;
  QV_TRY(auto stmt, store.connection().prepare(fmt::format("SELECT state FROM {} WHERE id = ?1", table_of(ref.gruppo()))));
  stmt.bind(1, ref.riga);
  QV_TRY(bool row, stmt.step());
  if (!row) return false;
  QV_TRY(auto state, stmt.opt_text(0));
  return state && *state == kInCoda;
}

Result<std::vector<OutgoingRowRef>> senza_frame_queued_rows(Store& store) {
  QV_TRY(auto stmt, store.connection().prepare(kInCodaTutte));
  return stmt.collect([](const Statement& row) -> Result<OutgoingRowRef> {
    OutgoingRowRef ref;
    QV_TRY(ref.riga, row.i64(0));
    QV_TRY(ref.group_id, row.opt_text(1));
    return ref;
  });
}

Result<std::vector<std::int64_t>> senza_frame_earlier_queued(Store& store, std::int64_t riga) {
  QV_TRY(auto stmt, store.connection().prepare(kInCodaPrima));
  stmt.bind(1, riga);
  return ids(stmt);
}

Result<std::vector<std::int64_t>> senza_frame_group_queued(Store& store, std::string_view group_id) {
  QV_TRY(auto stmt, store.connection().prepare(kInCodaDelGruppo));
  stmt.bind(1, group_id);
  return ids(stmt);
}

Result<bool> senza_frame_peer_has_queued(Store& store, const protocol::IdentityAddress& peer) {
  QV_TRY(auto stmt, store.connection().prepare(kInCodaPerIlPari));
  stmt.bind(1, peer_idx_of(store, protocol::address_to_text(peer)));
  // SELECT EXISTS yields one row whatever the tables hold, so the answer is in its value, 0 or 1,
  // and not in the presence of a row.
  QV_TRY_VOID(stmt.require_row());
  QV_TRY(auto exists, stmt.i64(0));
  return exists != 0;
}

Result<std::optional<std::string>> row_conversation_tag(Store& store, const OutgoingRowRef& ref) {
  using Out = std::optional<std::string>;
  // A group tag is built from the ref alone, without checking that the row exists; a one-to-one
  // row has to be read for its index and gives none when it is absent.
  if (ref.group_id) return Out("g:" + *ref.group_id);
  // The index's hex, as meta keys name a conversation.
  QV_TRY(auto stmt, store.connection().prepare("SELECT lower(hex(peer_idx)) FROM messages WHERE id = ?1"));
  stmt.bind(1, ref.riga);
  QV_TRY(bool row, stmt.step());
  if (!row) return Out{};
  QV_TRY(auto peer_idx, stmt.text(0));
  return Out("p:" + peer_idx);
}

// Suppose one-to-one rows 4 and 9 were being sent and only 4 is in the outbox. Row 4 loses its
// mark, both go to kInCoda and the result counts 2, but senza_frame_queued_rows then lists only 9.
// The outbox pass must come first, because after requeue_all no row is left in kInInvio to find.
// Group rows are requeued without asking the outbox.
Result<std::int64_t> recover_interrupted_sends(Store& store, const std::function<bool(std::string_view)>& in_outbox) {
  std::vector<std::int64_t> interrupted;
  {
    QV_TRY(auto stmt, store.connection().prepare(fmt::format("SELECT t.id FROM messages t\n"
                                                             "JOIN senza_frame s ON s.gruppo = 0 AND s.riga = t.id\n"
                                                             "WHERE {}",
                                                             being_sent("t."))));
    QV_TRY(interrupted, ids(stmt));
  }
  for (auto riga : interrupted) {
    auto message = message_load(store, riga);
    // A message that cannot be loaded does not stop the recovery: it keeps its mark and is
    // requeued with the others.
    if (!message || !*message) continue;
    const auto& uid = (*message)->uid;
    if (!uid.empty() && in_outbox(uid)) QV_TRY_VOID(senza_frame_remove(store, 0, riga));
  }
  QV_TRY(auto one_to_one, requeue_all(store, 0));
  QV_TRY(auto group, requeue_all(store, 1));
  return one_to_one + group;
}

Result<void> ricorda_chi_c_era(Store& store, std::int64_t riga, std::span<const std::string> membri) {
  std::vector<std::string> list(membri.begin(), membri.end());
  return meta_put(store, chi_c_era_key(riga), as_bytes(protocol::json::to_json(list)));
}

// None means that no list was saved, while a saved empty list comes back as an empty vector. Text
// that does not parse is an error here, not an absence.
Result<std::optional<std::vector<std::string>>> chi_c_era_get(Store& store, std::int64_t riga) {
  using Out = std::optional<std::vector<std::string>>;
  QV_TRY(auto value, meta_get(store, chi_c_era_key(riga)));
  if (!value) return Out{};
  auto list = protocol::json::from_json<std::vector<std::string>>(
      as_text(*value));
  if (!list) return std::unexpected(StoreError::serialization(list.error().text()));
  return Out(std::move(*list));
}

// False means there is no such outgoing row in that group, or its message is not there to load.
// True covers both a written change and a value that was already equal; passing none clears the
// stored reason.
Result<bool> group_message_set_perche_non_partito(Store& store, std::string_view group_id, std::int64_t riga,
                                                 const std::optional<std::string>& perche) {
  {
    // Asking for the group as well as the id keeps a row of another group from being changed.
    QV_TRY(auto stmt, store.connection().prepare("SELECT outgoing FROM group_messages WHERE id = ?1 AND group_id = ?2"));
    stmt.bind_all(riga, group_id);
    QV_TRY(bool row, stmt.step());
    if (!row) return false;
    QV_TRY(auto outgoing, stmt.i64(0));
    if (outgoing == 0) return false;
  }
  QV_TRY(auto message, group_message_load(store, riga, group_id));
  if (!message) return false;
  // An equal value skips the sealing and writing of the whole message.
  if (message->perche_non_partito == perche) return true;
  message->perche_non_partito = perche;
  QV_TRY_VOID(group_message_store(store, riga, group_id, *message));
  return true;
}

}  // namespace qv::store
