#pragma once
// The managed states: shared objects found by their type. The first value registered for a
// type stays; none is ever removed.

#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

namespace qv::desktop::guscio {

class Stati {
 public:
  // False when a value of that type was already there (it is kept).
  template <typename T>
  bool gestisci(std::shared_ptr<T> valore) {
    std::lock_guard lock(mutex_);
    return mappa_.try_emplace(std::type_index(typeid(T)), std::move(valore)).second;
  }

  // Null when the type was never registered.
  template <typename T>
  std::shared_ptr<T> stato() const {
    std::lock_guard lock(mutex_);
    auto trovato = mappa_.find(std::type_index(typeid(T)));
    if (trovato == mappa_.end()) return nullptr;
    return std::static_pointer_cast<T>(trovato->second);
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> mappa_;
};

}  // namespace qv::desktop::guscio
