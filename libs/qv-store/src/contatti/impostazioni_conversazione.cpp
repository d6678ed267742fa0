/*
 * Keeps per-conversation settings in tables looked up by peer index, and applies patches to the
 * conversation state held in a contact. The table functions share one helper that prepares a
 * statement and binds the peer, and a missing row reads as a default rather than an error. Patches
 * take two steps: one function edits a contact in memory and tells whether to save it, the other
 * loads the contact and saves it inside a write transaction.
 */
#include "qv/store/contatti/impostazioni_conversazione.hpp"

#include <algorithm>

#include "qv/store/contatti/contatti.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/meta.hpp"

namespace qv::store {

namespace {

// On the path of a new contact's first message: prepared ahead when a session starts.
const SqlAnticipata kTimerDellaConversazione{"SELECT seconds FROM conversation_timers WHERE peer_idx = ?1"};

// Every statement passed in must use ?1 for the peer index; callers bind their own values from ?2
// on.
Result<Statement> for_peer(Store& store, std::string_view sql, const protocol::IdentityAddress& peer) {
  QV_TRY(auto stmt, store.connection().prepare(sql));
  stmt.bind(1, peer_idx_of(store, protocol::address_to_text(peer)));
  return stmt;
}

}  // namespace

Result<std::uint32_t> conversation_timer_get(Store& store, const protocol::IdentityAddress& peer) {
  QV_TRY(auto stmt, for_peer(store, kTimerDellaConversazione, peer));
  QV_TRY(bool row, stmt.step());
  // No row reads as 0, the same as a stored 0.
  if (!row) return 0u;
  QV_TRY(auto seconds, stmt.i64(0));
  return static_cast<std::uint32_t>(seconds);
}

Result<void> conversation_timer_put(Store& store, const protocol::IdentityAddress& peer, std::uint32_t seconds,
                                    std::int64_t at_ms) {
  QV_TRY(auto stmt, for_peer(store,
                             "INSERT OR REPLACE INTO conversation_timers (peer_idx, seconds, at_ms)\n"
                             "             VALUES (?1, ?2, ?3)",
                             peer));
  stmt.bind(2, seconds).bind(3, at_ms);
  return stmt.run();
}

Result<NienteSchermate> niente_schermate_get(Store& store, const protocol::IdentityAddress& peer) {
  QV_TRY(auto stmt, for_peer(store, "SELECT mio, suo FROM niente_schermate WHERE peer_idx = ?1", peer));
  QV_TRY(bool row, stmt.step());
  if (!row) return NienteSchermate{};
  QV_TRY(auto mio, stmt.i64(0));
  QV_TRY(auto suo, stmt.i64(1));
  return NienteSchermate{mio != 0, suo != 0};
}

// The row is first created with both flags at 0 if it is missing, then one flag is updated, so the
// other side's flag survives: from mio 1 and suo 0, setting suo gives 1 and 1. Replacing the whole
// row would lose it. If the update fails after a fresh insert, the row left behind reads the same
// as no row.
Result<void> niente_schermate_set(Store& store, const protocol::IdentityAddress& peer, DiChi chi, bool value,
                                  std::int64_t at_ms) {
  {
    QV_TRY(auto stmt, for_peer(store,
                               "INSERT OR IGNORE INTO niente_schermate (peer_idx, mio, suo, at_ms)\n"
                               "             VALUES (?1, 0, 0, ?2)",
                               peer));
    stmt.bind(2, at_ms);
    QV_TRY_VOID(stmt.run());
  }
  // One fixed statement per flag: the column name is never spliced in.
  auto sql = chi == DiChi::Mio ? "UPDATE niente_schermate SET mio = ?2, at_ms = ?3 WHERE peer_idx = ?1"
                               : "UPDATE niente_schermate SET suo = ?2, at_ms = ?3 WHERE peer_idx = ?1";
  QV_TRY(auto stmt, for_peer(store, sql, peer));
  stmt.bind(2, value ? 1 : 0).bind(3, at_ms);
  return stmt.run();
}

Result<std::optional<std::uint64_t>> conversazione_azzerata_at(Store& store, const protocol::IdentityAddress& peer) {
  using Out = std::optional<std::uint64_t>;
  QV_TRY(auto stmt, for_peer(store, "SELECT quando_ms FROM conversazioni_azzerate WHERE peer_idx = ?1", peer));
  QV_TRY(bool row, stmt.step());
  if (!row) return Out{};
  QV_TRY(auto quando, stmt.i64(0));
  return Out(static_cast<std::uint64_t>(quando));
}

// Tells whether `t` falls no more than `w` after the reset. With a reset at 1000 and `w` 500, 1500
// is within and 1501 is not.
Result<bool> azzerata_entro(Store& store, const protocol::IdentityAddress& peer, std::uint64_t t, std::uint64_t w) {
  QV_TRY(auto quando, conversazione_azzerata_at(store, peer));
  if (!quando) return false;
  // A `t` before the reset counts as no time elapsed, so it is within any `w`; a plain unsigned
  // subtraction would wrap to a huge number.
  std::uint64_t since = t >= *quando ? t - *quando : 0;
  return since <= w;
}

Result<void> conversazione_azzerata_clear(Store& store, const protocol::IdentityAddress& peer) {
  QV_TRY(auto stmt, for_peer(store, "DELETE FROM conversazioni_azzerate WHERE peer_idx = ?1", peer));
  return stmt.run();
}

// Returns whether the contact has to be saved. An absent field in the patch leaves the contact's
// own value as it is.
bool conversation_patch_apply(protocol::Contact& contact, const ConversationPatch& patch, std::uint64_t now_ms) {
  bool accepted = patch.accetta && contact.richiesta;
  // Acceptance is applied before the age check, so even an outdated patch can accept a request.
  if (accepted) contact.richiesta = false;
  // Only a strictly older patch is dropped: against a state of 2000, 1999 is refused and 2000
  // applied. When either time is missing there is nothing to compare and the patch goes through.
  if (patch.at_ms && contact.stato_at_ms && *patch.at_ms < *contact.stato_at_ms) return accepted;

  auto set = [](auto& field, const auto& value) {
    if (value) field = *value;
  };
  set(contact.pinned, patch.pinned);
  set(contact.muted_until_ms, patch.muted_until_ms);
  // This must follow the pin: a patch that both pins and archives ends up archived and unpinned.
  // Unarchiving does not bring the pin back.
  if (patch.archived) {
    contact.archived = *patch.archived;
    if (*patch.archived) contact.pinned = false;
  }
  set(contact.manual_unread, patch.manual_unread);
  set(contact.identity_changed_at_ms, patch.identity_changed_at_ms);
  // Placed after pinned and manual_unread for the same reason, so blocking wins over both when
  // they come in one patch.
  if (patch.blocked) {
    contact.blocked = *patch.blocked;
    if (*patch.blocked) {
      contact.pinned = false;
      contact.manual_unread = false;
    }
  }
  if (patch.chiamate) contact.chiamate = *patch.chiamate;
  if (patch.inviti) contact.inviti = *patch.inviti;
  set(contact.pausa_fino_ms, patch.pausa_fino_ms);
  set(contact.sua_pausa_fino_ms, patch.sua_pausa_fino_ms);

  // The counterpart's pause and the acceptance are not this side's decisions.
  bool moves_state = patch.pinned || patch.muted_until_ms || patch.archived || patch.manual_unread ||
                     patch.identity_changed_at_ms || patch.blocked || patch.chiamate || patch.inviti ||
                     patch.pausa_fino_ms;
  // A patch that only accepts or only carries the counterpart's pause leaves this time alone, so
  // it cannot make a later patch look outdated.
  if (moves_state) contact.stato_at_ms = patch.at_ms.value_or(now_ms);
  return true;
}

// False means the contact does not exist; true means it was found, even if the patch was too old
// to change anything. Reading and saving share one transaction, so no other write can slip in
// between and be overwritten.
Result<bool> conversation_state_patch(Store& store, const protocol::IdentityAddress& address,
                                      const ConversationPatch& patch, std::uint64_t now_ms) {
  return joining_write_transaction(store, [&](Store& s) -> Result<bool> {
    QV_TRY(auto contacts, list_contacts(s));
    auto found = std::ranges::find(contacts, address, &protocol::Contact::address);
    if (found == contacts.end()) {
      // With no contact to update yet, the acceptance is recorded as a mark under the address
      // instead of being lost.
      if (patch.accetta) QV_TRY_VOID(accettata_mark_put(s, address));
      return false;
    }
    if (conversation_patch_apply(*found, patch, now_ms)) QV_TRY_VOID(put_contact(s, *found, 0));
    return true;
  });
}

}  // namespace qv::store
