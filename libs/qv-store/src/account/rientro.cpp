/*
 * Manages a pending record in the meta table until it is dropped, abandoned or completed by
 * installing a new identity. Storing, abandoning and installing run at raised SQLite durability;
 * the last two, like dropping, change their values in one write transaction that also renews the
 * maintenance token. Maintenance itself runs after that transaction, once the record is gone.
 */
#include "qv/store/account/rientro.hpp"

#include "qv/store/account/account.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/account/prekey.hpp"
#include "qv/store/base/recupero.hpp"

namespace qv::store {

namespace {

constexpr std::int64_t kFull = 2;
constexpr std::int64_t kExtra = 3;

// Runs the body at FULL durability at least, then puts back the level found; a failure to put
// it back is reported in place of the body's outcome.
template <class Body>
Result<void> durably(Store& store, Body&& body) {
  auto& connection = store.connection();
  QV_TRY(auto level, pragma_synchronous_get(connection));
  // Must run outside a transaction, as SQLite does not change this level within one. A level of 1
  // becomes 2 for the body and then 1 again; EXTRA is left as it is.
  if (level < kExtra) QV_TRY_VOID(pragma_synchronous_set(connection, kFull));
  auto result = body();
  QV_TRY_VOID(pragma_synchronous_set(connection, level));
  return result;
}

Result<void> mark(Store& store, std::string_view key) { return meta_put(store, key, as_bytes("1")); }

}  // namespace

// If the value cannot be read, the mere presence of its row still counts as set.
Result<bool> has_profilo_da_svuotare(Store& store) {
  auto value = meta_get(store, kProfiloDaSvuotare);
  if (value) return value->has_value();
  QV_TRY(auto stmt, store.connection().prepare("SELECT EXISTS(SELECT 1 FROM meta WHERE k = ?1)"));
  stmt.bind(1, kProfiloDaSvuotare);
  QV_TRY_VOID(stmt.require_row());
  QV_TRY(auto exists, stmt.i64(0));
  return exists != 0;
}

Result<void> store_pending_rientro(Store& store, ByteView record) {
  return durably(store, [&] { return meta_put(store, kRientroInSospeso, record); });
}

Result<void> drop_pending_rientro(Store& store) {
  bool deleted = false;
  auto dropped = in_write_transaction(store, [&](Store& s) -> Result<void> {
    QV_TRY_VOID(maintenance_token_renew(s));
    QV_TRY_VOID(meta_delete(s, kRientroInSospeso));
    // Must directly follow the delete, since changes() reports on the latest such statement.
    deleted = s.connection().changes() > 0;
    return {};
  });
  if (!dropped) return dropped;
  // Runs only after a successful transaction that really removed a record.
  if (deleted) maintenance_run_logged(store);
  return {};
}

namespace {

// Removing the record and setting the mark share a transaction, so neither is seen without the
// other.
Result<void> abandon_in_transaction(Store& s) {
  QV_TRY_VOID(maintenance_token_renew(s));
  QV_TRY_VOID(meta_delete(s, kRientroInSospeso));
  return mark(s, kProfiloDaSvuotare);
}

}  // namespace

Result<void> abandon_pending_rientro(Store& store) {
  QV_TRY_VOID(durably(store, [&] { return in_write_transaction(store, abandon_in_transaction); }));
  maintenance_run_logged(store);
  return {};
}

// An identity must already be stored, because its address and username are carried over to the new
// keys.
Result<void> install_rientro_identity(Store& store, const protocol::IdentityKeyPair& identity, const Uuid& device_id,
                                      const protocol::IdentityKeyPair& account,
                                      const std::optional<protocol::IdentityKeyPair>& previous_account,
                                      const PrekeyDaInstallare& signed_prekey, const PrekeyDaInstallare& kem_prekey) {
  auto install = [&](Store& s) -> Result<void> {
    QV_TRY(auto current, identity_load(s));
    QV_TRY_VOID(identity_save(s, current.address, current.username, identity.signing_seed, identity.dh_secret));
    // Comes after identity_save, which may have drawn a random id; the given id replaces it.
    QV_TRY_VOID(device_id_put(s, device_id));
    QV_TRY_VOID(store_account_private_key(s, account));
    if (previous_account) {
      QV_TRY_VOID(chiave_account_put(s, protocol::identity_public_keys(account).verifying, std::nullopt));
      QV_TRY_VOID(store_previous_account_key(s, *previous_account));
    }
    QV_TRY_VOID(prekey_secret_put(s, PrekeyKind::Signed, signed_prekey.id, signed_prekey.secret));
    QV_TRY_VOID(prekey_secret_put(s, PrekeyKind::Kem, kem_prekey.id, kem_prekey.secret));
    // Records the installed KEM key as the current last resort, so is_last_resort_kem_id
    // recognizes it.
    QV_TRY_VOID(id_last_resort_put(s, kem_prekey.id));
    // The bundle and the access key of a new identity are new: the one-shot upkeep has
    // nothing to redo for them.
    QV_TRY_VOID(mark(s, "corredo_rifatto_24_settembre"));
    QV_TRY_VOID(mark(s, "accesso_ripubblicato_25_settembre"));
    QV_TRY_VOID(maintenance_token_renew(s));
    // Both marks go in the same transaction as the new keys, so a failed installation does not
    // lose the pending record.
    QV_TRY_VOID(meta_delete(s, kRientroInSospeso));
    return meta_delete(s, kProfiloDaSvuotare);
  };
  QV_TRY_VOID(durably(store, [&] { return in_write_transaction(store, install); }));
  maintenance_run_logged(store);
  return {};
}

}  // namespace qv::store
