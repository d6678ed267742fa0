#include "qv/store/base/versione.hpp"

namespace qv::store {

Result<VersioneDelMagazzino> store_version(Store& store) {
  QV_TRY(auto stmt, store.connection().prepare("PRAGMA data_version"));
  QV_TRY_VOID(stmt.require_row());
  QV_TRY(auto altrui, stmt.i64(0));
  return VersioneDelMagazzino{altrui, store.connection().total_changes()};
}

}  // namespace qv::store
