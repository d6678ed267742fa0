#pragma once
// A watch that interrupts a connection when its time is up, unless disarmed first. It runs on
// the exchange's strand, so it never closes a socket beside an operation on it.

#include <functional>
#include <memory>
#include <optional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/dispatch.hpp>

#include "qv/esecuzione/orologio.hpp"

namespace qv::trasporto::detail {

// What the watch interrupts: set by the exchange to the connection it is using now.
struct Corrente {
  std::function<void()> interrompi;
};

class Sentinella {
 public:
  Sentinella(const boost::asio::any_io_executor& strand, esecuzione::Orologio& orologio,
             std::optional<esecuzione::Istante> quando, Corrente& corrente)
      : strand_(strand), stato_(std::make_shared<Stato>()) {
    if (!quando) return;
    stato_->armata = true;
    boost::asio::co_spawn(
        strand,
        [](std::shared_ptr<Stato> st, esecuzione::Orologio& o, esecuzione::Istante q,
           Corrente& c) -> boost::asio::awaitable<void> {
          co_await o.fino_a(q);
          if (!st->armata) co_return;
          st->armata = false;
          st->scattata = true;
          if (c.interrompi) c.interrompi();
        }(stato_, orologio, *quando, corrente),
        boost::asio::bind_cancellation_slot(stato_->segnale.slot(), boost::asio::detached));
  }
  ~Sentinella() { disarma(); }
  Sentinella(const Sentinella&) = delete;
  Sentinella& operator=(const Sentinella&) = delete;

  // The stop goes to the watch's strand holding the state: the watch, woken beside it, may end
  // and drop the state before the stop lands.
  void disarma() {
    if (!stato_->armata) return;
    stato_->armata = false;
    boost::asio::dispatch(strand_, [stato = stato_] { stato->segnale.emit(boost::asio::cancellation_type::terminal); });
  }
  bool scattata() const { return stato_->scattata; }

 private:
  struct Stato {
    bool armata = false;
    bool scattata = false;
    boost::asio::cancellation_signal segnale;
  };
  boost::asio::any_io_executor strand_;
  std::shared_ptr<Stato> stato_;
};

}  // namespace qv::trasporto::detail
