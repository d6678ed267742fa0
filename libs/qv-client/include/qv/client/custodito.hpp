#pragma once
// A value behind a mutex that remembers a holder stopped by an exception mid-update: the
// state it left may be half-changed, so every later taker stops with "mutex" and nothing is
// repaired.

#include <exception>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace qv::client {

// The call stopped: the interface reports it as a core call that stopped half-way.
struct ChiamataFermata : std::runtime_error {
  using std::runtime_error::runtime_error;
};

template <class T>
class Custodito {
 public:
  class Accesso {
   public:
    explicit Accesso(Custodito& c) : custodito_(&c), lock_(c.mutex_), eccezioni_(std::uncaught_exceptions()) {
      if (c.avvelenato_) throw ChiamataFermata("mutex");
    }
    ~Accesso() {
      if (std::uncaught_exceptions() > eccezioni_) custodito_->avvelenato_ = true;
    }
    Accesso(const Accesso&) = delete;
    Accesso& operator=(const Accesso&) = delete;

    T& operator*() const { return custodito_->valore_; }
    T* operator->() const { return &custodito_->valore_; }

   private:
    Custodito* custodito_;
    std::unique_lock<std::mutex> lock_;
    int eccezioni_;
  };

  template <class... A>
  explicit Custodito(A&&... a) : valore_(std::forward<A>(a)...) {}

  // Waits as long as it takes; throws ChiamataFermata("mutex") when a holder stopped.
  Accesso lock() { return Accesso(*this); }

 private:
  std::mutex mutex_;
  bool avvelenato_ = false;
  T valore_;
};

}  // namespace qv::client
