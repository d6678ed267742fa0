/*
 * Stores what accompanies a conversation's messages: reactions, read marks, the read position and
 * drafts, in tables keyed by the counterpart's blind index. Reactions are sealed under the
 * counterpart's scope key, which the first write obtains or creates; the two reaction readers only
 * look it up and return an empty list when there is none. Drafts go through the shared draft
 * helpers, which take their SQL from the table below. A reaction that does not open is skipped, so
 * one bad row does not hide the others.
 */
#include "qv/store/contatti/conversazione.hpp"

#include <map>

#include "base/bozze.hpp"
#include "base/interi.hpp"
#include "qv/protocol/json.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/migrazioni.hpp"
#include "qv/store/base/sealed_blob.hpp"
#include "qv/store/messaggi/righe.hpp"
#include "qv/protocol/comune/utf8.hpp"
#include "base/indice_del_pari.hpp"

namespace qv::store {

namespace {


// A row's id is the counterpart's blind index, which is also its key slot's.
constexpr detail::DraftTable kDrafts{
    "DELETE FROM drafts WHERE peer_idx = ?1",
    "INSERT OR REPLACE INTO drafts (peer_idx, sealed, at_ms) VALUES (?1, ?2, ?3)",
    "SELECT peer_idx, sealed, at_ms FROM drafts ORDER BY at_ms DESC",
    [](const Store&, const Statement& row) -> Result<detail::DraftKey> {
      // The row yields nothing but the index in column 0, so the key's first part is left at its
      // default.
      return detail::DraftKey{{}, indice_cieco_at(row, 0)};
    },
};

// One sealed reaction: who, then the reaction; none when it does not open.
std::optional<std::pair<Bytes, std::string>> open_reaction(const Key32& key, ByteView sealed) {
  auto parts = open_len16_prefixed(key, sealed, true);
  if (!parts) return std::nullopt;
  return std::pair{Bytes(parts->first.begin(), parts->first.end()), std::string(parts->second.begin(), parts->second.end())};
}

}  // namespace

// `who` is kept twice: as a blind index in its own column, which lets a later call find the same
// person's row, and sealed together with the reaction, which is where the readers get it back
// from.
Result<void> put_reaction(Store& store, const protocol::IdentityAddress& peer, std::string_view msg_uid, ByteView who,
                          std::string_view reaction, std::int64_t at_ms) {
  auto address = protocol::address_to_text(peer);
  auto peer_idx = peer_idx_of(store, address);
  auto chi = blind_index(store.root_key(), "chi", who).hex();
  // An empty reaction means removal. This comes before the key lookup, so withdrawing a reaction
  // never creates a scope key for a peer who has none.
  if (reaction.empty()) {
    QV_TRY(auto stmt, store.connection().prepare("DELETE FROM reactions WHERE peer_idx = ?1 AND msg_uid = ?2 AND who = ?3"));
    stmt.bind_all(peer_idx, msg_uid, chi);
    return stmt.run();
  }
  // The reader takes `who` back as text.
  if (!protocol::is_utf8(who)) return std::unexpected(StoreError(StoreError::Kind::InvalidValue));
  QV_TRY(auto key, scope_key_get_or_create(store, KeyScope::peer(address)));
  auto sealed = seal_blob(key.expose(), join_len16_prefixed(who, as_bytes(reaction)), store.random());
  QV_TRY(auto stmt, store.connection().prepare(
                        "INSERT OR REPLACE INTO reactions (peer_idx, msg_uid, who, sealed, at_ms) VALUES (?1, ?2, ?3, ?4, ?5)"));
  stmt.bind_all(peer_idx, msg_uid, chi, sealed, at_ms);
  return stmt.run();
}

Result<std::vector<std::pair<Bytes, std::string>>> reactions_of_message(Store& store, const protocol::IdentityAddress& peer,
                                                                        std::string_view msg_uid) {
  std::vector<std::pair<Bytes, std::string>> out;
  auto address = protocol::address_to_text(peer);
  QV_TRY(auto key, scope_key_get(store, KeyScope::peer(address)));
  // Without a scope key nothing could have been sealed for this peer, so the list is empty rather
  // than an error.
  if (!key) return out;
  QV_TRY(auto stmt, store.connection().prepare(
                        "SELECT who, sealed FROM reactions WHERE peer_idx = ?1 AND msg_uid = ?2 ORDER BY at_ms ASC"));
  stmt.bind_all(peer_idx_of(store, address), msg_uid);
  while (true) {
    QV_TRY(bool row, stmt.step());
    if (!row) return out;
    // Only the sealed column is used: the `who` column is a blind index and cannot be turned back
    // into a person.
    QV_TRY(auto sealed, stmt.blob(1));
    if (auto reaction = open_reaction(key->expose(), sealed)) out.push_back(std::move(*reaction));
  }
}

// `count` limits the messages looked at, not the reactions returned. With a count of 3, where the
// newest message has two reactions, the next none and the third one, the result has three entries:
// the third message's first, then the newest's two. It works by grouping all the peer's reactions
// by message index, then keeping the groups whose index is among the newest rows.
Result<std::vector<ReazioneDelMessaggio>> reactions_of_newest_messages(Store& store, const protocol::IdentityAddress& peer,
                                                                       std::uint64_t count) {
  std::vector<ReazioneDelMessaggio> out;
  auto address = protocol::address_to_text(peer);
  QV_TRY(auto key, scope_key_get(store, KeyScope::peer(address)));
  if (!key) return out;
  const auto peer_idx = peer_idx_of(store, address);
  // A message row keeps its uid only sealed and as a blind index: the reactions are matched to
  // the rows by that index, so that no message is opened to list them.
  struct DiUnMessaggio {
    std::string uid;
    std::vector<std::pair<Bytes, std::string>> reactions;
  };
  std::map<Bytes, DiUnMessaggio> by_index;
  {
    // The order by time within each uid is what leaves every message's reactions oldest first,
    // since they are appended as they are read.
    QV_TRY(auto stmt, store.connection().prepare(
                          "SELECT msg_uid, sealed FROM reactions WHERE peer_idx = ?1 ORDER BY msg_uid, at_ms ASC"));
    stmt.bind(1, peer_idx);
    while (true) {
      QV_TRY(bool row, stmt.step());
      if (!row) break;
      QV_TRY(auto uid, stmt.text(0));
      auto index = uid_idx_of(store, uid);
      if (!index) continue;
      QV_TRY(auto sealed, stmt.blob(1));
      auto reaction = open_reaction(key->expose(), sealed);
      // Checked before the map is touched, so a message whose reactions all fail to open gets no
      // entry.
      if (!reaction) continue;
      auto& entry = by_index[std::move(*index)];
      // The uid may be moved away only here, after its index has been computed. Further reactions
      // to the same message assign the same uid again.
      entry.uid = std::move(uid);
      entry.reactions.push_back(std::move(*reaction));
    }
  }
  if (by_index.empty()) return out;
  // These pointers stay valid because by_index is not changed from here on.
  std::vector<const DiUnMessaggio*> newest_first;
  {
    // Rows in the excluded state and rows without a uid index are filtered out before the limit,
    // so they use up none of `count`. The id settles the order of messages with the same time.
    QV_TRY(auto stmt, store.connection().prepare(
                          "SELECT uid_idx FROM messages WHERE peer_idx = ?1 AND state != ?3 AND uid_idx IS NOT NULL\n"
                          "ORDER BY at_ms DESC, id DESC LIMIT ?2"));
    stmt.bind_all(peer_idx, capped(count), kChiamataDoppia);
    while (true) {
      QV_TRY(bool row, stmt.step());
      if (!row) break;
      QV_TRY(auto index, stmt.blob(0));
      if (auto found = by_index.find(index); found != by_index.end()) newest_first.push_back(&found->second);
    }
  }
  // The query had to run newest first for the limit to keep the latest messages; walking it
  // backwards returns them oldest first.
  for (auto it = newest_first.rbegin(); it != newest_first.rend(); ++it) {
    for (const auto& [who, reaction] : (*it)->reactions) out.push_back({(*it)->uid, who, reaction});
  }
  return out;
}

Result<std::vector<std::string>> read_marks_of_peer(Store& store, const protocol::IdentityAddress& peer) {
  QV_TRY(auto stmt, store.connection().prepare("SELECT msg_uid FROM read_marks WHERE peer_idx = ?1"));
  stmt.bind(1, peer_idx_for(store, peer));
  return stmt.collect([](const Statement& row) { return row.text(0); });
}

// A mark that is already stored is ignored and keeps its first time. Each uid is a statement of
// its own, so a failure midway returns at once, and the earlier marks stay unless the caller's
// transaction undoes them.
Result<void> add_read_marks(Store& store, const protocol::IdentityAddress& peer, std::span<const std::string> uids,
                            std::int64_t at_ms) {
  auto peer_idx = peer_idx_for(store, peer);
  for (const auto& uid : uids) {
    QV_TRY(auto stmt, store.connection().prepare(
                          "INSERT OR IGNORE INTO read_marks (peer_idx, msg_uid, at_ms) VALUES (?1, ?2, ?3)"));
    stmt.bind_all(peer_idx, uid, at_ms);
    QV_TRY_VOID(stmt.run());
  }
  return {};
}

// The position never moves back: with 500 stored, a call with 300 leaves 500 and a call with 700
// stores 700. A peer without a row gets the given value as it is.
Result<void> advance_read_position(Store& store, const protocol::IdentityAddress& peer, std::int64_t fino_a_ms) {
  QV_TRY(auto stmt, store.connection().prepare(
                        "INSERT INTO letture (peer_idx, fino_a_ms) VALUES (?1, ?2) "
                        "ON CONFLICT(peer_idx) DO UPDATE SET fino_a_ms = MAX(fino_a_ms, ?2)"));
  stmt.bind_all(peer_idx_for(store, peer), fino_a_ms);
  return stmt.run();
}

Result<std::vector<Bozza>> list_drafts(Store& store) {
  QV_TRY(auto drafts, detail::drafts_opened(store, kDrafts));
  std::vector<Bozza> out;
  for (const auto& draft : drafts) {
    auto sealed = protocol::json::from_json<SealedDraft>(as_text(draft.payload));
    // A payload that does not parse is left out of the list, without failing it.
    if (!sealed) continue;
    // The peer comes from the sealed JSON, because the row holds only its blind index.
    out.push_back({std::move(sealed->peer), std::move(sealed->text), draft.at_ms});
  }
  return out;
}

// Empty text removes the draft. Otherwise the address is sealed along with the text, since
// list_drafts has no other way to tell whose draft it is.
Result<void> set_draft(Store& store, const protocol::IdentityAddress& peer, std::string_view text, std::int64_t at_ms) {
  auto address = protocol::address_to_text(peer);
  auto peer_idx = peer_idx_of(store, address);
  if (text.empty()) return detail::draft_remove(store, kDrafts, peer_idx);
  auto json = protocol::json::to_json(SealedDraft{address, std::string(text)});
  return detail::draft_seal(store, kDrafts, peer_idx, KeyScope::peer(address), as_bytes(json), at_ms);
}

}  // namespace qv::store
