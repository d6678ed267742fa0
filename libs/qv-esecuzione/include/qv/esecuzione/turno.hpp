#pragma once
// Work that must run one at a time: a later taker waits until the earlier one lets go, which
// it does on every way out of its work, a cancellation included.

#include <utility>

#include <boost/asio/awaitable.hpp>

#include "qv/esecuzione/notifica.hpp"

namespace qv::esecuzione {

class Turno {
 public:
  // The turn as held: let go when this goes.
  class Preso {
   public:
    Preso(Preso&& altro) noexcept : turno_(std::exchange(altro.turno_, nullptr)) {}
    Preso& operator=(Preso&&) = delete;
    ~Preso() {
      if (turno_) turno_->libero_.notifica();
    }

   private:
    friend class Turno;
    explicit Preso(Turno& turno) : turno_(&turno) {}
    Turno* turno_;
  };

  Turno() { libero_.notifica(); }
  Turno(const Turno&) = delete;
  Turno& operator=(const Turno&) = delete;

  [[nodiscard]] boost::asio::awaitable<Preso> prendi() {
    co_await libero_.attendi();
    co_return Preso{*this};
  }

 private:
  Notifica libero_;
};

}  // namespace qv::esecuzione
