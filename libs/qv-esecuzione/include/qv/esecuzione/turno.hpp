#pragma once
// Work that must run one at a time: a later taker waits until the earlier one lets go, which
// it does on every way out of its work, a cancellation included. Takers have the turn in the
// order they came, each resumed on its own executor; a turn is bound to no runtime, so that
// one may serve every client of the process and outlive each of them.

#include <memory>
#include <utility>

#include <boost/asio/awaitable.hpp>

namespace qv::esecuzione {

class Turno {
 public:
  // The turn as held: let go when this goes.
  class [[nodiscard]] Preso {
   public:
    Preso(Preso&& altro) noexcept : turno_(std::exchange(altro.turno_, nullptr)) {}
    Preso& operator=(Preso&&) = delete;
    ~Preso() {
      if (turno_) turno_->lascia();
    }

   private:
    friend class Turno;
    explicit Preso(Turno& turno) : turno_(&turno) {}
    Turno* turno_;
  };

  Turno();
  ~Turno();
  Turno(const Turno&) = delete;
  Turno& operator=(const Turno&) = delete;

  [[nodiscard]] boost::asio::awaitable<Preso> prendi();

 private:
  void lascia();

  struct Gettone;
  std::unique_ptr<Gettone> gettone_;
};

}  // namespace qv::esecuzione
