/*
 * Sleeps, time limits and periodic ticks go through an Orologio, so virtual time drives them as
 * well as real time. sleep_for turns its duration into an instant with scadenza_tra, and
 * attendi_fino waits for it, or without end if there is none. A Ticker carries its next instant
 * from one next_tick to the next.
 */
#include "qv/esecuzione/tempo.hpp"

#include <cstdlib>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/system/system_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "attese.hpp"

namespace qv::esecuzione {

namespace asio = boost::asio;

asio::awaitable<void> attendi_fino(Orologio& orologio, std::optional<Istante> quando) {
  if (quando) {
    co_await orologio.fino_a(*quando);
    co_return;
  }
  // Never completed: only cancellation ends it.
  // Nothing to destroy in the awaited expression (see Notifica::attendi).
  auto mai = std::make_shared<detail::Attese>();
  // The list must stay owned by this frame during the wait, because the cancellation handler that
  // aggiungi installs holds only a weak pointer to it.
  auto [ec] = co_await asio::async_initiate<const asio::as_tuple_t<asio::use_awaitable_t<>>,
                                            void(boost::system::error_code)>(
      [attese = mai.get()](auto gestore) { attese->aggiungi(Istante::max(), std::move(gestore)); },
      asio::as_tuple(asio::use_awaitable));
  if (ec) throw boost::system::system_error(ec);
}

asio::awaitable<void> sleep_for(Orologio& orologio, Durata durata) {
  co_await attendi_fino(orologio, scadenza_tra(orologio, durata));
}

asio::awaitable<std::expected<void, TimedOut>> with_deadline(Orologio& orologio, Istante scadenza,
                                                             Notifica& notifica) {
  // A signal taken in the same wake-up as the deadline is not thrown away with the loser.
  bool preso = false;
  auto attesa = [](Notifica& n, bool& segnale_preso) -> asio::awaitable<void> {
    co_await n.attendi();
    segnale_preso = true;
  };
  auto esito = co_await detail::entro(orologio, scadenza, attesa(notifica, preso));
  if (!esito && preso) co_return std::expected<void, TimedOut>{};
  co_return esito;
}

Ticker interval(Orologio& orologio, Durata periodo) {
  // With such a period the next instant would never get ahead of the clock, and a loop on
  // next_tick would spin.
  if (periodo <= Durata::zero()) {
    std::fputs("interval: il periodo non puo essere zero\n", stderr);
    std::abort();
  }
  return Ticker(orologio, periodo, orologio.adesso());
}

asio::awaitable<void> next_tick(Ticker& ticker) {
  co_await ticker.orologio_->fino_a(ticker.prossimo_);
  auto ora = ticker.orologio_->adesso();
  ticker.prossimo_ += ticker.periodo_;
  // Missed ticks are skipped, not made up. With period 10 and a tick due at 100, resuming at 104
  // leaves the next at 110, without drift; resuming at 135 moves it to 145.
  if (ticker.prossimo_ <= ora) ticker.prossimo_ = ora + ticker.periodo_;
}

}  // namespace qv::esecuzione
