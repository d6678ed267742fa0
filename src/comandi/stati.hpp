#pragma once
// The shell's registry of managed states: shared objects registered once, found by their type,
// alive for the whole program and never replaced.

#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>

namespace qv::desktop {

// The parameter name a state is taken under: the command table declares `value` for each
// state type (comandi/tabella.hpp).
template <class T>
struct ChiaveDelloStato;

class StatiGestiti {
 public:
  // False when a state of that type is already registered: the first one stays.
  template <class T>
  bool gestisci(std::shared_ptr<T> stato) {
    return metti(ChiaveDelloStato<T>::value, std::move(stato));
  }
  // Null while no state of that type is registered.
  template <class T>
  T* trova() const {
    return static_cast<T*>(cerca(ChiaveDelloStato<T>::value).get());
  }
  // The same, shared: for work that may outlive the program that registered it.
  template <class T>
  std::shared_ptr<T> condividi() const {
    return std::static_pointer_cast<T>(cerca(ChiaveDelloStato<T>::value));
  }

 private:
  bool metti(std::string_view chiave, std::shared_ptr<void> stato);
  std::shared_ptr<void> cerca(std::string_view chiave) const;

  mutable std::shared_mutex mutex_;
  std::map<std::string, std::shared_ptr<void>, std::less<>> stati_;
};

}  // namespace qv::desktop
