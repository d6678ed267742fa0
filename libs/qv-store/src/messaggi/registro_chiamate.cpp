/*
 * Keeps the call register in two forms. A direct call is a row in registro_chiamate that shares
 * the id of its message, so pages and counts join the two tables and the details come from the
 * opened message body. Group calls are one JSON list in the meta table, loaded whole, filtered or
 * changed in memory, and saved whole. Removing direct calls also notes them in a second, bounded
 * list in meta, and that has to happen while their call ids can still be read from the messages.
 */
#include "qv/store/messaggi/registro_chiamate.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <set>

#include "qv/protocol/chiamate/chiamate_tolte.hpp"
#include "qv/store/messaggi/eliminazione_messaggi.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/meta.hpp"
#include "messaggi/righe_sigillate.hpp"

namespace qv::store {

namespace {

constexpr std::string_view kRegistroGruppi = "registro_gruppi_v1";
constexpr std::string_view kRegistroTolte = "registro_tolte_v1";
// Two days in milliseconds, measured back from the newest noted call.
constexpr std::uint64_t kRemovedKeptMs = 172'800'000;
constexpr std::size_t kRemovedKept = 1000;

bool names_group(const std::vector<std::string>& group_ids, const VoceDiGruppo& voce) {
  return std::find(group_ids.begin(), group_ids.end(), voce.group_id) != group_ids.end();
}

// Removes the matching entries and saves when any went; the number removed.
template <typename Match>
Result<std::uint64_t> group_entries_remove(Store& store, Match&& match) {
  // Opens no transaction of its own. Callers that need the load and the save to be one step wrap
  // it, as the remove and clear functions below do.
  QV_TRY(auto register_, call_register_group_load(store));
  auto removed = std::erase_if(register_.voci, match);
  if (removed > 0) QV_TRY_VOID(call_register_group_save(store, register_));
  return static_cast<std::uint64_t>(removed);
}

// Drops register rows whose message no longer exists. It finds them by the missing message, so it
// has to run after the messages are deleted.
Result<void> orphan_rows_delete(Store& store) {
  return store.connection().exec("DELETE FROM registro_chiamate WHERE id NOT IN (SELECT id FROM messages)");
}

}  // namespace

// Gives the newest calls first, for the given addresses only. The query has no LIMIT because rows
// are still dropped after it: those of other conversations, without a key, with a body that does
// not open, or without a valid call end. The limit counts calls that made it onto the page, so
// such rows do not shorten it.
Result<std::vector<CallRegisterRow>> call_register_page(Store& store, const std::vector<std::string>& addresses,
                                                        std::uint64_t limit, std::optional<CallCursor> cursor) {
  std::vector<CallRegisterRow> page;
  if (limit == 0) return page;
  std::map<IndiceCieco, std::string> wanted;
  // The table holds blind indexes, not addresses, so the wanted addresses are turned into indexes
  // and the map leads back from a row to its address. An address given twice counts once.
  for (const auto& address : addresses) wanted.emplace(peer_idx_of(store, address), address);
  constexpr auto kNoCursor = std::numeric_limits<std::int64_t>::max();
  // A time before 1970 shows as 0, and pages go by the time shown: on the stored one, a page
  // that ended on such a row would bring it back on every later page.
  QV_TRY(auto stmt, store.connection().prepare(
                        "SELECT m.id, m.peer_idx, m.outgoing, m.sealed_body, MAX(m.at_ms, 0) AS shown_ms, r.non_vista\n"
                        "FROM registro_chiamate r JOIN messages m ON m.id = r.id\n"
                        "WHERE m.state != ?1 AND (shown_ms < ?2 OR (shown_ms = ?2 AND m.id < ?3))\n"
                        "ORDER BY shown_ms DESC, m.id DESC"));
  // The cursor is the last call of the page before, with the id breaking ties in time. Example:
  // after time 5000 and id 12, the row with time 5000 and id 11 comes next and any row at 4999 may
  // follow, but id 12 does not return. Without a cursor the largest values stand in and leave the
  // start open.
  stmt.bind_all("chiamata_doppia", cursor ? capped(cursor->at_ms) : kNoCursor, cursor ? cursor->id : kNoCursor);
  std::map<IndiceCieco, std::optional<SecretKey32>> keys;
  while (page.size() < limit) {
    QV_TRY(bool row, stmt.step());
    if (!row) break;
    auto peer_idx = indice_cieco_at(stmt, 1);
    if (!peer_idx) continue;
    auto address = wanted.find(*peer_idx);
    if (address == wanted.end()) continue;
    auto key = keys.find(*peer_idx);
    // Each conversation's key is looked up once per page. A missing key is remembered as well, so
    // its other rows do not search again.
    if (key == keys.end()) {
      QV_TRY(auto found, key_slot_lookup(store, *peer_idx));
      key = keys.emplace(*peer_idx, std::move(found)).first;
    }
    if (!key->second) continue;
    CallRegisterRow out;
    out.peer = address->second;
    QV_TRY(out.id, stmt.i64(0));
    QV_TRY(auto outgoing, stmt.i64(2));
    out.outgoing = outgoing != 0;
    QV_TRY(auto sealed, stmt.blob(3));
    QV_TRY(auto at_ms, stmt.i64(4));
    // The query has already raised negative times to 0, so this cast cannot wrap.
    out.at_ms = static_cast<std::uint64_t>(at_ms);
    QV_TRY(auto non_vista, stmt.i64(5));
    out.non_vista = non_vista != 0;
    auto message = detail::try_open<protocol::SealedMessage>(key->second->expose(), sealed);
    if (!message || !is_valid_call_end(*message)) continue;
    out.call = protocol::fine_chiamata_for_log(*detail::call_end_of(*message), out.outgoing);
    page.push_back(std::move(out));
  }
  return page;
}

Result<std::optional<StoredMessage>> call_register_remove(Store& store, std::int64_t message_id) {
  using Out = std::optional<StoredMessage>;
  {
    // Only a message listed in the register may be deleted this way. Without the test, the id of
    // an ordinary text message would delete that message.
    QV_TRY(auto stmt, store.connection().prepare("SELECT COUNT(*) FROM registro_chiamate WHERE id = ?1"));
    stmt.bind(1, message_id);
    QV_TRY_VOID(stmt.require_row());
    QV_TRY(auto count, stmt.i64(0));
    if (count == 0) return Out{};
  }
  QV_TRY(auto found, get_message(store, message_id));
  // When there is no message to give back, the register row goes and the caller gets an empty
  // result.
  if (!found) {
    QV_TRY_VOID(call_register_row_delete(store, message_id));
    return Out{};
  }
  // The call is noted as removed before its message is deleted. A negative time is noted as 0, the
  // same time the page shows for it.
  if (found->chiamata)
    QV_TRY_VOID(call_register_removed_add(
        store, {{found->message.peer, found->chiamata->call_id, static_cast<std::uint64_t>(std::max<std::int64_t>(found->at_ms, 0))}}));
  QV_TRY_VOID(delete_message(store, found->message.peer, message_id));
  QV_TRY_VOID(call_register_row_delete(store, message_id));
  return found;
}

// Removes the register's calls for all the given conversations in one transaction, so the notes of
// removed calls and the deletions take effect together. The result counts deleted message rows.
Result<std::uint64_t> call_register_clear(Store& store, const std::vector<std::string>& addresses) {
  return in_write_transaction(store, [&](Store& s) -> Result<std::uint64_t> {
    std::uint64_t deleted = 0;
    for (const auto& address : addresses) {
      // The call ids exist only in the sealed bodies, so every shown call is read, without a
      // limit, before the DELETE below.
      QV_TRY(auto shown, call_register_page(s, {address}, std::numeric_limits<std::uint64_t>::max(), std::nullopt));
      std::vector<ChiamataDaTogliere> removed;
      for (const auto& row : shown) removed.push_back({address, row.call.call_id, row.at_ms});
      QV_TRY_VOID(call_register_removed_add(s, removed));
      // Goes by the register alone and so also takes rows the page leaves out, such as those in
      // state 'chiamata_doppia'. The number returned can be higher than the number of calls shown.
      QV_TRY(auto stmt, s.connection().prepare(
                            "DELETE FROM messages\n"
                            "WHERE peer_idx = ?1 AND id IN (SELECT id FROM registro_chiamate)"));
      stmt.bind(1, peer_idx_of(s, address));
      QV_TRY_VOID(stmt.run());
      // Has to be read right after the DELETE, before another statement changes the connection's
      // count.
      deleted += static_cast<std::uint64_t>(s.connection().changes());
    }
    QV_TRY_VOID(orphan_rows_delete(s));
    return deleted;
  });
}

Result<void> call_register_removed_add(Store& store, const std::vector<ChiamataDaTogliere>& calls) {
  if (calls.empty()) return {};
  protocol::ChiamateTolte tolte;
  QV_TRY(auto value, meta_get(store, kRegistroTolte));
  if (value) {
    // A stored list that cannot be parsed is replaced by a new one that starts with these calls.
    if (auto stored = protocol::json::from_json<protocol::ChiamateTolte>(as_text(*value))) tolte = std::move(*stored);
  }
  // The conversation is noted by the hex form of its blind index, not by its address.
  for (const auto& call : calls) tolte.voci.push_back({peer_idx_of(store, call.address).hex(), call.call_id, call.at_ms});
  std::uint64_t newest = 0;
  for (const auto& voce : tolte.voci) newest = std::max(newest, voce.at_ms);
  // Age is measured from the newest entry, not from the clock. With the newest at 200,000,000 the
  // cutoff is 27,200,000: an entry at exactly that time stays and one a millisecond older goes.
  // When the newest is below two days the cutoff is 0, which avoids an unsigned wrap and removes
  // nothing.
  auto cutoff = newest < kRemovedKeptMs ? 0 : newest - kRemovedKeptMs;
  std::erase_if(tolte.voci, [&](const auto& voce) { return voce.at_ms < cutoff; });
  if (tolte.voci.size() > kRemovedKept) {
    // Sorted oldest first, so the surplus is cut from the front: of 1200 entries the first 200 go.
    // The stable sort keeps entries of equal time in the order they were added, so the earlier
    // ones are dropped first.
    std::stable_sort(tolte.voci.begin(), tolte.voci.end(), [](const auto& a, const auto& b) { return a.at_ms < b.at_ms; });
    tolte.voci.erase(tolte.voci.begin(), tolte.voci.end() - static_cast<std::ptrdiff_t>(kRemovedKept));
  }
  return meta_put(store, kRegistroTolte, as_bytes(protocol::json::to_json(tolte)));
}

Result<std::uint64_t> call_register_unseen_count(Store& store, const std::vector<std::string>& addresses) {
  // A set, so an address given twice is still counted once.
  std::set<IndiceCieco> wanted;
  for (const auto& address : addresses) wanted.insert(peer_idx_of(store, address));
  // The register leads the join: left to itself, the plan walks every message in its
  // conversation's order for the grouping, and looks each one up in the register.
  QV_TRY(auto stmt, store.connection().prepare(
                        "SELECT m.peer_idx, COUNT(*) FROM registro_chiamate r CROSS JOIN messages m ON m.id = r.id\n"
                        "WHERE r.non_vista != 0 AND m.state != ?1 GROUP BY m.peer_idx"));
  stmt.bind(1, "chiamata_doppia");
  std::uint64_t total = 0;
  while (true) {
    QV_TRY(bool row, stmt.step());
    if (!row) return total;
    auto peer_idx = indice_cieco_at(stmt, 0);
    QV_TRY(auto count, stmt.i64(1));
    // The query counts every conversation, and the ones not asked for are dropped here.
    if (peer_idx && wanted.contains(*peer_idx)) total += static_cast<std::uint64_t>(count);
  }
}

// False covers three cases: the id is not in the register, the call has been seen, or the row is a
// 'chiamata_doppia'. The unseen count leaves out the same rows.
Result<bool> call_register_row_unseen(Store& store, std::int64_t message_id) {
  QV_TRY(auto stmt, store.connection().prepare(
                        "SELECT COUNT(*) FROM registro_chiamate r JOIN messages m ON m.id = r.id\n"
                        "WHERE r.id = ?1 AND r.non_vista != 0 AND m.state != ?2"));
  stmt.bind_all(message_id, "chiamata_doppia");
  QV_TRY_VOID(stmt.require_row());
  QV_TRY(auto count, stmt.i64(0));
  return count != 0;
}

Result<std::uint64_t> call_register_mark_seen(Store& store) {
  return in_write_transaction(store, [](Store& s) -> Result<std::uint64_t> {
    QV_TRY_VOID(s.connection().exec("UPDATE registro_chiamate SET non_vista = 0 WHERE non_vista != 0"));
    // Taken before the orphan rows are deleted, since that DELETE would overwrite the count.
    auto seen = static_cast<std::uint64_t>(s.connection().changes());
    QV_TRY_VOID(orphan_rows_delete(s));
    QV_TRY(auto register_, call_register_group_load(s));
    std::uint64_t group_seen = 0;
    for (auto& voce : register_.voci) {
      if (!voce.non_vista) continue;
      voce.non_vista = false;
      ++group_seen;
    }
    // The list is written back only when a flag changed, so a call with nothing unseen leaves it
    // alone.
    if (group_seen > 0) QV_TRY_VOID(call_register_group_save(s, register_));
    return seen + group_seen;
  });
}

Result<void> call_register_row_delete(Store& store, std::int64_t message_id) {
  QV_TRY(auto stmt, store.connection().prepare("DELETE FROM registro_chiamate WHERE id = ?1"));
  stmt.bind(1, message_id);
  return stmt.run();
}

// A missing list and one that does not parse both read as empty, so callers need no case of their
// own for a first use.
Result<VociDiGruppo> call_register_group_load(Store& store) {
  QV_TRY(auto value, meta_get(store, kRegistroGruppi));
  if (!value) return VociDiGruppo{};
  std::string text(value->begin(), value->end());
  auto register_ = protocol::json::from_json<VociDiGruppo>(text);
  if (!register_) return VociDiGruppo{};
  return std::move(*register_);
}

Result<void> call_register_group_save(Store& store, const VociDiGruppo& register_) {
  // An empty list is stored as no entry at all, which the load reads back as the same empty list.
  if (register_.voci.empty()) return meta_delete(store, kRegistroGruppi);
  return meta_put(store, kRegistroGruppi, as_bytes(protocol::json::to_json(register_)));
}

// Follows the order of the direct calls' page, newest first, with n in place of the message id to
// break ties. The entries are moved out of a loaded copy, so the stored list is not touched.
Result<std::vector<VoceDiGruppo>> call_register_group_page(Store& store, const std::vector<std::string>& group_ids,
                                                           std::uint64_t limit,
                                                           std::optional<GroupCallCursor> cursor) {
  QV_TRY(auto register_, call_register_group_load(store));
  std::vector<VoceDiGruppo> page;
  for (auto& voce : register_.voci) {
    if (!names_group(group_ids, voce)) continue;
    // Keeps what comes strictly after the cursor: an earlier time, or the same time with a smaller
    // n.
    if (cursor && !(voce.at_ms < cursor->at_ms || (voce.at_ms == cursor->at_ms && voce.n < cursor->n))) continue;
    page.push_back(std::move(voce));
  }
  std::sort(page.begin(), page.end(), [](const VoceDiGruppo& a, const VoceDiGruppo& b) {
    return a.at_ms != b.at_ms ? a.at_ms > b.at_ms : a.n > b.n;
  });
  // Cut only after the sort. The stored list is not assumed to be in order, so cutting sooner
  // could drop the newest calls.
  if (page.size() > limit) page.resize(static_cast<std::size_t>(limit));
  return page;
}

Result<std::uint64_t> call_register_group_unseen_count(Store& store, const std::vector<std::string>& group_ids) {
  QV_TRY(auto register_, call_register_group_load(store));
  return static_cast<std::uint64_t>(std::count_if(register_.voci.begin(), register_.voci.end(), [&](const auto& v) {
    return v.non_vista && names_group(group_ids, v);
  }));
}

Result<bool> call_register_group_remove(Store& store, std::uint64_t n) {
  return in_write_transaction(store, [n](Store& s) -> Result<bool> {
    // True when an entry with this n was there; otherwise nothing is saved and the result is
    // false.
    QV_TRY(auto removed, group_entries_remove(s, [n](const VoceDiGruppo& v) { return v.n == n; }));
    return removed > 0;
  });
}

Result<std::uint64_t> call_register_group_clear(Store& store, const std::vector<std::string>& group_ids) {
  return in_write_transaction(store, [&](Store& s) {
    // An empty list of groups matches nothing, so it clears nothing.
    return group_entries_remove(s, [&](const VoceDiGruppo& v) { return names_group(group_ids, v); });
  });
}

Result<void> call_register_group_forget(Store& store, std::string_view group_id) {
  // Drops the calls of one group and discards the number removed, so a group without calls is a
  // plain success.
  QV_TRY_VOID(group_entries_remove(store, [&](const VoceDiGruppo& v) { return v.group_id == group_id; }));
  return {};
}

}  // namespace qv::store
