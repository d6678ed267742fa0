#include "gruppi/blocchi_dei_link.hpp"

namespace qv::client::gruppi {

// Never destroyed: at exit a waiter of a client already closed may still sit in one, and
// completing it then would run on that client's freed runtime.

esecuzione::Turno& deferred_entries_lock() {
  static auto* lock = new esecuzione::Turno;
  return *lock;
}

esecuzione::Turno& group_link_lock() {
  static auto* lock = new esecuzione::Turno;
  return *lock;
}

}  // namespace qv::client::gruppi
