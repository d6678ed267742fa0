#pragma once
// A value behind a mutex that remembers a holder stopped by an exception mid-update: the
// state it left may be half-changed, so every later taker stops with "mutex" and nothing is
// repaired.

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace qv::esecuzione {

// The call stopped: the interface reports it as a core call that stopped half-way.
struct ChiamataFermata : std::runtime_error {
  using std::runtime_error::runtime_error;
};

template <class T>
class Custodito {
 public:
  class Accesso {
   public:
    explicit Accesso(Custodito& c) : Accesso(c, std::unique_lock<std::mutex>(c.mutex_)) {}
    ~Accesso() {
      if (std::uncaught_exceptions() > eccezioni_) custodito_->avvelenato_ = true;
    }
    Accesso(const Accesso&) = delete;
    Accesso& operator=(const Accesso&) = delete;

    T& operator*() const { return custodito_->valore_; }
    T* operator->() const { return &custodito_->valore_; }

   private:
    friend class Custodito;
    Accesso(Custodito& c, std::unique_lock<std::mutex> lock)
        : custodito_(&c), lock_(std::move(lock)), eccezioni_(std::uncaught_exceptions()) {
      c.prese_.fetch_add(1, std::memory_order_relaxed);
      if (c.avvelenato_) throw ChiamataFermata("mutex");
    }

    Custodito* custodito_;
    std::unique_lock<std::mutex> lock_;
    int eccezioni_;
  };

  template <class... A>
  explicit Custodito(A&&... a) : valore_(std::forward<A>(a)...) {}

  // Waits as long as it takes; throws ChiamataFermata("mutex") when a holder stopped.
  Accesso lock() { return Accesso(*this); }

  // Runs `fn` on the value only when no one holds it now; whether it ran. Throws as `lock` does.
  template <class F>
  bool if_free(F&& fn) {
    std::unique_lock<std::mutex> preso(mutex_, std::try_to_lock);
    if (!preso) return false;
    const Accesso accesso(*this, std::move(preso));
    std::forward<F>(fn)(*accesso);
    return true;
  }

  // How many times the value was taken since it was made: benchmarks and tests read it to keep
  // the takes of one operation bounded.
  std::uint64_t prese() const { return prese_.load(std::memory_order_relaxed); }

 private:
  std::mutex mutex_;
  bool avvelenato_ = false;
  std::atomic<std::uint64_t> prese_{0};
  T valore_;
};

}  // namespace qv::esecuzione
