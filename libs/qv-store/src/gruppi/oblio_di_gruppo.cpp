/*
 * Erases everything the local store keeps about one group. The key, the rows, the meta entries,
 * the call register and the caller's purges all go inside one write transaction, and maintenance
 * runs only after it has succeeded.
 */
#include "qv/store/gruppi/oblio_di_gruppo.hpp"

#include <array>

#include "qv/store/account/chiamate_e_richieste.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/base/recupero.hpp"
#include "qv/store/messaggi/registro_chiamate.hpp"

namespace qv::store {

namespace {

// Each statement takes the group id as its sole parameter, which lets one loop bind them all. A
// new table with rows per group needs an entry here or a purge from the caller.
constexpr std::array<std::string_view, 6> kGroupRows = {
    "DELETE FROM group_reactions WHERE group_id = ?1", "DELETE FROM group_votes WHERE group_id = ?1",
    "DELETE FROM group_messages WHERE group_id = ?1",  "DELETE FROM groups WHERE group_id = ?1",
    "DELETE FROM group_drafts WHERE group_id = ?1",    "DELETE FROM group_timers WHERE group_id = ?1",
};

Result<void> forget_body(Store& store, std::string_view group_id, std::span<const GroupListPurge> purges) {
  QV_TRY_VOID(maintenance_token_renew(store));
  QV_TRY_VOID(scope_key_destroy(store, scope_gruppo(group_id)));
  for (auto sql : kGroupRows) {
    QV_TRY(auto stmt, store.connection().prepare(sql));
    stmt.bind(1, group_id);
    QV_TRY_VOID(stmt.run());
  }
  {
    QV_TRY(auto stmt, store.connection().prepare("DELETE FROM meta WHERE k = ?1 OR k = ?2 OR k = ?3"));
    stmt.bind_all(richiesta_gruppo_key(group_id), "sfondo:" + peer_idx_of(store, group_id).hex(),
                  "conferme_lettura:" + gruppo_idx_of(store, group_id).hex());
    QV_TRY_VOID(stmt.run());
  }
  QV_TRY_VOID(call_register_group_forget(store, group_id));
  // Purges receive the transaction's own store, and the first error stops the rest and fails the
  // whole erasure.
  for (const auto& purge : purges) QV_TRY_VOID(purge(store, group_id));
  return {};
}

}  // namespace

Result<void> group_forget_local(Store& store, std::string_view group_id, std::span<const GroupListPurge> purges) {
  QV_TRY_VOID(in_write_transaction(store, [&](Store& s) { return forget_body(s, group_id, purges); }));
  // Its outcome is not returned: the group is already forgotten by then.
  maintenance_run_logged(store);
  return {};
}

}  // namespace qv::store
