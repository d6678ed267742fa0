#include "qv/store/base/versione.hpp"

namespace qv::store {

Result<std::int64_t> data_version(Store& store) {
  auto& held = store.data_version_in_write();
  // A failure that rolled the transaction back leaves the connection outside it.
  const bool in_write = store.write_transaction_open() && !store.connection().autocommit();
  if (held && in_write) return *held;
  QV_TRY(auto stmt, store.connection().prepare("PRAGMA data_version"));
  QV_TRY_VOID(stmt.require_row());
  QV_TRY(auto version, stmt.i64(0));
  if (in_write) held = version;
  return version;
}

Result<VersioneDelMagazzino> store_version(Store& store) {
  QV_TRY(auto altrui, data_version(store));
  return VersioneDelMagazzino{altrui, store.connection().total_changes()};
}

}  // namespace qv::store
