#include "qv/store/messaggi/cronologia.hpp"

#include <algorithm>
#include <functional>
#include <iterator>
#include <utility>

#include "qv/protocol/messaggi/sealed_group_message.hpp"
#include "qv/protocol/comune/testo_unicode.hpp"
#include "qv/store/base/log.hpp"
#include "qv/store/messaggi/lapidi.hpp"
#include "qv/store/gruppi/messaggi_di_gruppo.hpp"
#include "messaggi/righe_sigillate.hpp"

namespace qv::store {

namespace {


constexpr std::string_view kLastShownSql[2] = {
    "SELECT id, outgoing, sealed_body, at_ms, state, expires_at FROM messages\n"
    "WHERE peer_idx = ?1 AND state NOT IN (?2, ?3)\n"
    "AND id NOT IN (SELECT id FROM registro_chiamate)\n"
    "ORDER BY at_ms DESC, id DESC",
    "SELECT id, outgoing, sealed_body, at_ms, state, expires_at FROM messages\n"
    "WHERE peer_idx = ?1 AND state NOT IN (?2, ?3)\n"
    "ORDER BY at_ms DESC, id DESC",
};

// A group record told in the fields of a one-to-one record.
StoredMessage group_hit(detail::SealedGroupRow row, protocol::SealedGroupMessage g) {
  StoredMessage out;
  out.id = row.row.id;
  out.outgoing = row.row.outgoing;
  out.at_ms = row.row.at_ms;
  out.state = std::move(row.row.state);
  out.expires_at = row.row.expires_at;
  out.group_id = std::move(row.row.group_id);
  auto& m = out.message;
  m.peer = std::move(g.sender);
  m.body = std::move(g.body);
  m.uid = std::move(g.uid);
  m.edited = g.edited;
  m.reply_to = std::move(g.reply_to);
  m.archive_recipients = std::move(g.archive_recipients);
  m.attachment = std::move(g.attachment);
  m.deleted = g.deleted;
  m.forwarded = g.forwarded;
  m.speciale = std::move(g.speciale);
  m.a_vista = g.a_vista;
  m.a_vista_rif = std::move(g.a_vista_rif);
  m.a_vista_aperte = std::move(g.a_vista_aperte);
  m.a_tempo = g.a_tempo;
  return out;
}

// The group keys a running search has looked up, by group id.
using GroupSearchKeys = std::map<std::string, std::optional<SecretKey32>, std::less<>>;

// The group message of the row a search stands on (the seven group columns) when its group has a
// key and its body holds the query; a row that does not open is passed over, and one that opens
// and does not read is passed over with a warning.
Result<std::optional<StoredMessage>> group_search_hit(Store& store, const Statement& rows, std::string_view lowered,
                                                      GroupSearchKeys& keys) {
  using Out = std::optional<StoredMessage>;
  QV_TRY(auto row, detail::group_search_columns(rows));
  auto known = keys.find(row.row.group_id);
  if (known == keys.end()) {
    QV_TRY(auto key, scope_key_get(store, scope_gruppo(row.row.group_id)));
    known = keys.emplace(row.row.group_id, std::move(key)).first;
  }
  if (!known->second) return Out{};
  auto plain = open_sealed_blob(known->second->expose(), row.sealed);
  if (!plain) return Out{};
  auto record = protocol::json::from_json<protocol::SealedGroupMessage>(as_text(*plain));
  if (!record) {
    log_event({"warn", "qv_store::store::messaggi", "riga di gruppo illeggibile: saltata", record.error().text()});
    return Out{};
  }
  if (!protocol::detail::lower_full_contains(record->body, lowered)) return Out{};
  return Out(group_hit(std::move(row), std::move(*record)));
}

// The newest `limit` hits among a table's rows, newest first (time, then id). The rows are read
// in the table's own order, highest id first, which needs no sort: sorting them by time would
// carry every sealed body through SQLite's sorter, which spills to disk on a large store. A first
// pass over ids and times alone (`times_sql`) tells the latest time among the rows not yet read,
// so the walk stops once none of them can be newer than the hits it holds. `rows_sql` reads the
// same rows by id, highest first; `read_hit` reads the row it stands on.
template <class ReadHit>
Result<std::vector<StoredMessage>> newest_hits(Store& store, std::string_view times_sql, std::string_view rows_sql,
                                               std::uint64_t limit, ReadHit&& read_hit) {
  using IdAndTime = std::pair<std::int64_t, std::int64_t>;
  std::vector<IdAndTime> latest;
  {
    QV_TRY(auto times, store.connection().prepare(times_sql));
    QV_TRY(latest, times.collect([](const Statement& row) -> Result<IdAndTime> {
      QV_TRY(auto id, row.i64(0));
      QV_TRY(auto at_ms, row.i64(1));
      return IdAndTime{id, at_ms};
    }));
  }
  // Highest id first, each with the latest time of the rows from it down.
  std::sort(latest.begin(), latest.end(), std::greater<>{});
  for (std::size_t i = latest.size(); i-- > 1;) latest[i - 1].second = std::max(latest[i - 1].second, latest[i].second);

  const auto newer = [](const StoredMessage& a, const StoredMessage& b) {
    return std::pair{a.at_ms, a.id} > std::pair{b.at_ms, b.id};
  };
  // A heap with the oldest hit kept on top.
  std::vector<StoredMessage> hits;
  QV_TRY(auto rows, store.connection().prepare(rows_sql));
  std::size_t below = 0;
  while (true) {
    QV_TRY(bool row, rows.step());
    if (!row) break;
    QV_TRY(auto id, rows.i64(0));
    while (below < latest.size() && latest[below].first > id) ++below;
    // Every row left has a lower id than the oldest hit, so it would have to be later to rank above.
    if (hits.size() == limit && below < latest.size() && latest[below].second <= hits.front().at_ms) break;
    QV_TRY(auto hit, read_hit(rows));
    if (!hit) continue;
    if (hits.size() < limit) {
      hits.push_back(std::move(*hit));
      std::push_heap(hits.begin(), hits.end(), newer);
    } else if (newer(*hit, hits.front())) {
      std::pop_heap(hits.begin(), hits.end(), newer);
      hits.back() = std::move(*hit);
      std::push_heap(hits.begin(), hits.end(), newer);
    }
  }
  std::sort_heap(hits.begin(), hits.end(), newer);
  return hits;
}

bool shows_something(const protocol::SealedMessage& m) {
  return m.deleted || body_has_content(m.body, m.attachment || m.a_vista || m.a_tempo, m.speciale);
}

}  // namespace

Result<std::vector<StoredMessage>> list_messages_page(Store& store, const protocol::IdentityAddress& peer,
                                                      std::uint64_t count) {
  std::vector<StoredMessage> out;
  QV_TRY(auto c, detail::conversation_of(store, peer));
  if (!c) return out;
  QV_TRY(auto stmt, store.connection().prepare(
                        "SELECT id, outgoing, sealed_body, at_ms, state, expires_at FROM messages\n"
                        "WHERE peer_idx = ?1 AND state != ?3 ORDER BY at_ms DESC, id DESC LIMIT ?2"));
  stmt.bind_all(c->peer_idx, capped(count), kChiamataDoppia);
  const BlobKeys& keys = store.blob_keys(c->key.expose());
  while (true) {
    QV_TRY(bool row, stmt.step());
    if (!row) break;
    QV_TRY(auto found, detail::shown_message_from_row(stmt, keys));
    if (found) out.push_back(std::move(*found));
  }
  std::reverse(out.begin(), out.end());
  return out;
}

Result<std::optional<StoredMessage>> last_shown_message(Store& store, const protocol::IdentityAddress& peer,
                                                        bool include_call_rows) {
  using Out = std::optional<StoredMessage>;
  QV_TRY(auto c, detail::conversation_of(store, peer));
  if (!c) return Out{};
  QV_TRY(auto stmt, store.connection().prepare(kLastShownSql[include_call_rows ? 1 : 0]));
  stmt.bind_all(c->peer_idx, kDiSistema, kChiamataDoppia);
  while (true) {
    QV_TRY(bool row, stmt.step());
    if (!row) return Out{};
    QV_TRY(auto found, detail::shown_message_from_row(stmt, BlobKeys(c->key.expose())));
    if (!found || found->message.sistema || !shows_something(found->message)) continue;
    if (!include_call_rows && found->chiamata) continue;
    return found;
  }
}

Result<bool> newest_incoming_is_non_aperto(Store& store, const protocol::IdentityAddress& peer) {
  QV_TRY(auto c, detail::conversation_of(store, peer));
  if (!c) return false;
  QV_TRY(auto stmt, store.connection().prepare(
                        "SELECT id, outgoing, sealed_body, at_ms, state, expires_at FROM messages\n"
                        "WHERE peer_idx = ?1 AND outgoing = 0 ORDER BY id DESC"));
  stmt.bind(1, c->peer_idx);
  while (true) {
    QV_TRY(bool row, stmt.step());
    if (!row) return false;
    QV_TRY(auto found, detail::shown_message_from_row(stmt, BlobKeys(c->key.expose())));
    if (!found) continue;
    const auto& sistema = found->message.sistema;
    if (!sistema) return false;
    if (std::holds_alternative<protocol::RigaDiSistema::MessaggioNonAperto>(sistema->value)) return true;
  }
}

Result<std::optional<std::pair<std::int64_t, protocol::SealedMessage>>> messages_of_peer(
    Store& store, std::string_view address_text, const Key32& key, std::string_view uid, Direzione direzione) {
  using Out = std::optional<std::pair<std::int64_t, protocol::SealedMessage>>;
  QV_TRY(auto stmt, store.connection().prepare(
                        "SELECT id, sealed_body FROM messages WHERE peer_idx = ?1 AND (?2 IS NULL OR outgoing = ?2)"));
  stmt.bind(1, peer_idx_of(store, address_text));
  switch (direzione) {
    case Direzione::SoloUscenti: stmt.bind(2, 1); break;
    case Direzione::SoloEntranti: stmt.bind(2, 0); break;
    case Direzione::Entrambe: stmt.bind(2, Null{}); break;
  }
  while (true) {
    QV_TRY(bool row, stmt.step());
    if (!row) return Out{};
    QV_TRY(auto id, stmt.i64(0));
    QV_TRY(auto sealed, stmt.blob(1));
    // A row that no longer reads holds no uid to match.
    auto message = detail::try_open<protocol::SealedMessage>(key, sealed);
    if (message && message->uid == uid) return Out(std::pair{id, std::move(*message)});
  }
}

Result<std::vector<StoredMessage>> search_all_messages(Store& store, std::string_view query, std::uint64_t limit) {
  std::vector<StoredMessage> out;
  auto lowered = protocol::detail::to_lower_full(query);
  if (lowered.empty() || limit == 0) return out;
  detail::SearchKeys peer_keys;
  QV_TRY(auto one_to_one,
         newest_hits(store, "SELECT id, at_ms FROM messages",
                     "SELECT id, outgoing, sealed_body, at_ms, state, expires_at, peer_idx FROM messages ORDER BY id DESC",
                     limit, [&](Statement& row) { return detail::search_hit(store, row, lowered, peer_keys); }));
  GroupSearchKeys group_keys;
  QV_TRY(auto groups,
         newest_hits(store, "SELECT id, at_ms FROM group_messages",
                     "SELECT id, group_id, outgoing, sealed, at_ms, state, expires_at FROM group_messages ORDER BY id DESC",
                     limit, [&](Statement& row) { return group_search_hit(store, row, lowered, group_keys); }));
  // A one-to-one row goes before a group row of the same time.
  std::merge(std::make_move_iterator(one_to_one.begin()), std::make_move_iterator(one_to_one.end()),
             std::make_move_iterator(groups.begin()), std::make_move_iterator(groups.end()), std::back_inserter(out),
             [](const StoredMessage& a, const StoredMessage& b) { return a.at_ms > b.at_ms; });
  if (out.size() > limit) out.resize(limit);
  return out;
}

}  // namespace qv::store
