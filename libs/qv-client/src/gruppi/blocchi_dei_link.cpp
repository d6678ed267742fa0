#include "qv/client/gruppi/blocchi_dei_link.hpp"

namespace qv::client::gruppi {

GroupOpsLock& deferred_entries_lock() {
  static GroupOpsLock lock;
  return lock;
}

GroupOpsLock& group_link_lock() {
  static GroupOpsLock lock;
  return lock;
}

}  // namespace qv::client::gruppi
