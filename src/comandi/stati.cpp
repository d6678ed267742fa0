/*
 * Keeps the states in a map behind a shared mutex: registration locks it alone, lookups share it.
 * emplace leaves an existing entry untouched.
 */
#include "comandi/stati.hpp"

#include <mutex>

namespace qv::desktop {

bool StatiGestiti::metti(std::string_view chiave, std::shared_ptr<void> stato) {
  std::unique_lock lock(mutex_);
  return stati_.emplace(std::string(chiave), std::move(stato)).second;
}

std::shared_ptr<void> StatiGestiti::cerca(std::string_view chiave) const {
  std::shared_lock lock(mutex_);
  auto it = stati_.find(chiave);
  return it == stati_.end() ? nullptr : it->second;
}

}  // namespace qv::desktop
