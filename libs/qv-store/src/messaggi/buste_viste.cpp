/*
 * Remembers the envelopes already seen, by a blind index of their fingerprint, and counts attempts
 * per item in meta entries. busta_vista_record stamps a fingerprint and then drops the rows that
 * are too old, while the two seen queries only read. tentativi_in_chiaro_bump raises a counter and
 * at intervals prunes the stale ones; tentativi_in_chiaro_clear removes one.
 */
#include "base/interi.hpp"
#include "qv/store/messaggi/buste_viste.hpp"

#include <algorithm>
#include <limits>

#include "qv/crypto/cursor.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/contatti/recisi.hpp"

namespace qv::store {

namespace {

// On the path of a new contact's first message: prepared ahead when a session starts.
const SqlAnticipata kBustaVista{"SELECT 1 FROM buste_viste WHERE impronta = ?1"};
// A fingerprint recorded again gets the new time, so its retention starts over.
const SqlAnticipata kSegnaLaBusta{
    "INSERT INTO buste_viste (impronta, at_ms) VALUES (?1, ?2)\n"
    "ON CONFLICT(impronta) DO UPDATE SET at_ms = excluded.at_ms"};
const SqlAnticipata kDimenticaLeBuste{"DELETE FROM buste_viste WHERE at_ms < ?1"};
// Yields exactly one row even when nothing matches, which is why the caller can use require_row. A
// recisi row whose distrutto equals ?3 does not count.
const SqlAnticipata kVistaERecisa{
    "SELECT EXISTS(SELECT 1 FROM buste_viste WHERE impronta = ?1),\n"
    "       EXISTS(SELECT 1 FROM recisi WHERE peer_idx = ?2 AND distrutto <> ?3)"};

constexpr std::string_view kTentativiPrefix = "tentativi_in_chiaro:";
// Does not begin with kTentativiPrefix, so prune_counters never takes this mark for a counter.
constexpr std::string_view kPotatura = "potatura_tentativi_in_chiaro";


// Unsigned subtraction would wrap: 5 minus 8 gives 0 here, not a huge number. After the clock is
// set back, an entry therefore looks new rather than very old.
std::uint64_t minus_or_zero(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

IndiceCieco impronta(const Store& store, std::string_view fingerprint) {
  return root_blind_index(store, "busta_vista", as_bytes(fingerprint));
}

std::string tentativi_key(const Store& store, ByteView item) {
  return std::string(kTentativiPrefix) + blind_index(store.root_key(), "tentativi_in_chiaro", item).hex();
}

Result<void> prune_counters(Store& store, std::uint64_t now_ms) {
  QV_TRY(auto keys, meta_keys_with_prefix(store, kTentativiPrefix));
  for (const auto& key : keys) {
    QV_TRY(auto value, meta_get(store, key));
    auto counter = value ? tentativi_from_value(*value) : std::nullopt;
    // Age runs from the first attempt, so later bumps do not prolong a counter's life. An age of
    // exactly kRitenzioneMs is kept; a value that does not parse is deleted.
    if (counter && minus_or_zero(now_ms, counter->first_ms) <= kRitenzioneMs) continue;
    QV_TRY_VOID(meta_delete(store, key));
  }
  return {};
}

}  // namespace

// Layout written by tentativi_in_chiaro_bump: attempts as four bytes, then the first time as
// eight, both big-endian. Bytes after these are ignored.
std::optional<Tentativi> tentativi_from_value(ByteView value) {
  ByteReader reader(value);
  auto attempts = reader.u32_be();
  auto first = reader.u64_be();
  if (!attempts || !first) return std::nullopt;
  return Tentativi{*attempts, *first};
}

Result<bool> busta_vista_seen(Store& store, std::string_view fingerprint) {
  QV_TRY(auto stmt, store.connection().prepare(kBustaVista));
  stmt.bind(1, impronta(store, fingerprint));
  return stmt.step();
}

Result<VistaEReciso> busta_vista_seen_and_reciso(Store& store, std::string_view fingerprint,
                                                 std::string_view sender_text) {
  QV_TRY(auto stmt, store.connection().prepare(kVistaERecisa));
  stmt.bind_all(impronta(store, fingerprint), peer_idx_of(store, sender_text), kRecisoTolto);
  QV_TRY_VOID(stmt.require_row());
  QV_TRY(auto vista, stmt.i64(0));
  QV_TRY(auto reciso, stmt.i64(1));
  return VistaEReciso{vista != 0, reciso != 0};
}

Result<void> busta_vista_record(Store& store, std::string_view fingerprint, std::uint64_t envelope_ms,
                                std::uint64_t now_ms) {
  {
    QV_TRY(auto stmt, store.connection().prepare(kSegnaLaBusta));
    stmt.bind_all(impronta(store, fingerprint), capped(now_ms));
    QV_TRY_VOID(stmt.run());
  }
  // Counts back from the earlier of the two times. With now at 1000, an envelope at 700 and a
  // retention of 500, rows before 200 go, not those before 500; an envelope dated in the future
  // cannot move the cutoff past now's own. The row just written is stamped with now, so it stays.
  auto cutoff = minus_or_zero(std::min(envelope_ms, now_ms), kRitenzioneMs);
  QV_TRY(auto stmt, store.connection().prepare(kDimenticaLeBuste));
  stmt.bind(1, capped(cutoff));
  return stmt.run();
}

Result<bool> buste_viste_predates(Store& store, std::uint64_t t_ms) {
  // The row whose impronta is the literal 'dal' holds the time to compare with. Without it the
  // answer is false, and so it is when t_ms equals that time.
  QV_TRY(auto stmt, store.connection().prepare("SELECT at_ms FROM buste_viste WHERE impronta = 'dal'"));
  QV_TRY(bool row, stmt.step());
  if (!row) return false;
  QV_TRY(auto dal, stmt.i64(0));
  return capped(t_ms) < dal;
}

Result<Tentativi> tentativi_in_chiaro_bump(Store& store, ByteView item, std::uint64_t now_ms) {
  auto key = tentativi_key(store, item);
  QV_TRY(auto value, meta_get(store, key));
  // Stands when there is no counter or its value does not parse: the count starts at 1 from now.
  Tentativi result{1, now_ms};
  if (auto counter = value ? tentativi_from_value(*value) : std::nullopt) {
    // The count stops at the 32-bit maximum instead of wrapping to 0, and first_ms is carried over
    // unchanged.
    result = {counter->attempts == std::numeric_limits<std::uint32_t>::max() ? counter->attempts : counter->attempts + 1,
              counter->first_ms};
  }
  ByteWriter out;
  out.u32_be(result.attempts).u64_be(result.first_ms);
  QV_TRY_VOID(meta_put(store, key, out.view()));

  QV_TRY(auto mark, meta_get(store, kPotatura));
  std::uint64_t last = 0;
  if (mark) {
    ByteReader reader(*mark);
    last = reader.u64_be().value_or(0);
  }
  // A missing or unreadable mark counts as 0, so pruning is then due as soon as now_ms reaches the
  // interval. If the clock went back, the difference is 0 and pruning waits until time has caught
  // up.
  if (minus_or_zero(now_ms, last) >= kPotaturaTentativiMs) {
    ByteWriter stamp;
    stamp.u64_be(now_ms);
    QV_TRY_VOID(meta_put(store, kPotatura, stamp.view()));
    // This can delete the counter just written, if its first attempt is past retention. The caller
    // still gets the raised count, and the next bump starts again at 1.
    QV_TRY_VOID(prune_counters(store, now_ms));
  }
  return result;
}

Result<void> tentativi_in_chiaro_clear(Store& store, ByteView item) {
  return meta_delete(store, tentativi_key(store, item));
}

}  // namespace qv::store
