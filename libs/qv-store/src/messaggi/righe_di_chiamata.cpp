/*
 * Decides how a message that records the end of a call is to be filed, without writing anything
 * itself. Both sides of a call can leave a record of it, so call_row_step looks for an earlier row
 * of the same call and settles which of the two stands and which becomes the duplicate. Before
 * that it checks the list of calls the user removed. The result tells the caller the state to
 * store, the earlier row to demote, and whether the call counts as unseen.
 */
#include "messaggi/righe_di_chiamata.hpp"

#include "qv/protocol/chiamate/chiamate_tolte.hpp"
#include "qv/protocol/chiamate/fine_chiamata.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/messaggi/senza_frame.hpp"
#include "messaggi/righe_sigillate.hpp"

namespace qv::store::detail {

namespace {

constexpr std::uint64_t kOneDay = 86'400'000;
// Counts rows of whatever kind, not calls: an earlier record behind more than 200 newer rows of
// the window is not found.
constexpr std::int64_t kEarlierRowsLooked = 200;

// Unsigned values would wrap if the larger were taken from the smaller: for 5 and 8 it gives 3.
std::uint64_t distance(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; }

// A copy of a call the user removed within a day of it stays out of the register.
Result<bool> removed_by_user(Store& store, const IndiceCieco& peer_idx, std::string_view call_id, std::uint64_t at_ms) {
  QV_TRY(auto value, meta_get(store, "registro_tolte_v1"));
  if (!value) return false;
  // A list that does not parse counts as empty, so the call is filed instead of the message
  // failing.
  auto tolte = protocol::json::from_json<protocol::ChiamateTolte>(as_text(*value));
  if (!tolte) return false;
  const auto named = peer_idx.hex();
  for (const auto& voce : tolte->voci)
    if (voce.peer_idx == named && voce.call_id == call_id && distance(voce.at_ms, at_ms) <= kOneDay) return true;
  return false;
}

// Gives the state before duplicates are considered. An outgoing row does not keep a call state: it
// becomes sent. An incoming call that was not missed gets the call-row state whatever was asked,
// while a missed one stays an ordinary received message: asked for as a duplicate, it comes out as
// kRicevuto.
std::string state_of_call(const NewMessage& m, protocol::EsitoLocale esito) {
  bool asked_call_state = m.state == kChiamataDoppia || m.state == kRigaDiChiamata;
  if (m.outgoing) return asked_call_state ? std::string(kInviato) : m.state;
  if (esito != protocol::EsitoLocale::Persa) return std::string(kRigaDiChiamata);
  return asked_call_state ? std::string(kRicevuto) : m.state;
}

struct EarlierRow {
  std::int64_t id;
  bool outgoing;
  // False as well when the row has no entry in the call register.
  bool non_vista;
  bool missed;
  bool answered_here;
};

// This account's own record of a call it was called in and answered: whatever the counterpart
// could not know of the answer, the call was not missed here.
bool answered_here(bool outgoing, const protocol::FineChiamataLocale& entry) {
  // `outgoing` says who wrote the record, not who called; the caller is told by ho_chiamato_io.
  return outgoing && !entry.ho_chiamato_io && entry.esito != protocol::EsitoLocale::Persa;
}

// Finds the newest row of the same call within a day either side of at_ms. Rows already marked as
// duplicates are left out, so the new record is weighed against the one that stands.
Result<std::optional<EarlierRow>> earlier_row_of_call(Store& store, const IndiceCieco& peer_idx, const Key32& key,
                                                      std::string_view call_id, std::uint64_t at_ms) {
  using Out = std::optional<EarlierRow>;
  QV_TRY(auto stmt, store.connection().prepare(
                        "SELECT m.id, m.outgoing, m.sealed_body, COALESCE(r.non_vista, 0) FROM messages m\n"
                        "LEFT JOIN registro_chiamate r ON r.id = m.id\n"
                        "WHERE m.peer_idx = ?1 AND m.at_ms BETWEEN ?2 AND ?3 AND m.state NOT IN (?4, ?5)\n"
                        "ORDER BY m.at_ms DESC, m.id DESC LIMIT ?6"));
  // Both ends are clamped, as the sums are unsigned: at_ms of 1'000 gives a start of 0, not a huge
  // number that would match nothing.
  auto from = at_ms < kOneDay ? 0 : at_ms - kOneDay;
  auto to = at_ms > UINT64_MAX - kOneDay ? UINT64_MAX : at_ms + kOneDay;
  stmt.bind_all(peer_idx, capped(from), capped(to), kDiSistema, kChiamataDoppia, kEarlierRowsLooked);
  while (true) {
    QV_TRY(bool row, stmt.step());
    if (!row) return Out{};
    QV_TRY(auto sealed, stmt.blob(2));
    auto message = try_open<protocol::SealedMessage>(key, sealed);
    if (!message || !is_valid_call_end(*message)) continue;
    QV_TRY(auto id, stmt.i64(0));
    QV_TRY(auto outgoing, stmt.i64(1));
    QV_TRY(auto non_vista, stmt.i64(3));
    auto entry = protocol::fine_chiamata_for_log(*call_end_of(*message), outgoing != 0);
    if (entry.call_id != call_id) continue;
    return Out(EarlierRow{id, outgoing != 0, non_vista != 0, entry.esito == protocol::EsitoLocale::Persa,
                          answered_here(outgoing != 0, entry)});
  }
}

}  // namespace

// A message that is no valid call end, or is forwarded, comes back with its own state and nothing
// else set. skip_removed_check does two things: it files the call even if the user had removed it,
// and it keeps it from being marked unseen.
Result<PassoDiChiamata> call_row_step(Store& store, const NewMessage& message, std::string_view address_text,
                                      const Key32& key, bool skip_removed_check) {
  PassoDiChiamata out;
  out.state = message.state;
  const auto* fine = message.forwarded ? nullptr : call_end_in(message.speciale);
  if (!fine || !protocol::fine_chiamata_is_valid(*fine)) return out;
  auto entry = protocol::fine_chiamata_for_log(*fine, message.outgoing);
  auto peer_idx = peer_idx_of(store, address_text);
  if (!skip_removed_check) {
    QV_TRY(bool removed, removed_by_user(store, peer_idx, entry.call_id, message.at_ms));
    if (removed) {
      out.tolta = true;
      return out;
    }
  }
  out.state = state_of_call(message, entry.esito);
  QV_TRY(auto earlier, earlier_row_of_call(store, peer_idx, key, entry.call_id, message.at_ms));
  // The counterpart's record takes the place of this account's own, but for a call answered here
  // that the counterpart files as missed: its caller hung up before it learnt of the answer.
  const bool missed = entry.esito == protocol::EsitoLocale::Persa;
  bool replaces_seen = false;
  // An own record of a call nobody answered gives way to the counterpart's. If the own one says it
  // was answered here and the counterpart's says missed, this test fails and the new row ends as
  // the duplicate.
  if (earlier && !message.outgoing && earlier->outgoing && !(missed && earlier->answered_here)) {
    out.da_declassare = earlier->id;
    replaces_seen = !earlier->non_vista;
  } else if (earlier && message.outgoing && !earlier->outgoing && earlier->missed && answered_here(true, entry)) {
    // The same case in the other order: the counterpart's "missed" came first, and the own record
    // of the answer now replaces it.
    out.da_declassare = earlier->id;
  } else if (earlier) {
    // Any other second record, such as a repeat from the same side, is the spare one.
    out.state = std::string(kChiamataDoppia);
  }
  // Just a missed call that stands can be unseen. If it replaces a record the user has already
  // seen, it is not announced a second time.
  out.non_vista = !skip_removed_check && missed && out.state != kChiamataDoppia && !replaces_seen;
  return out;
}

}  // namespace qv::store::detail
