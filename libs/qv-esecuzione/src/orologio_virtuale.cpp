/*
 * Time stands still until avanza or avanza_alla_prossima moves it, and the waits sit in an Attese
 * list that those calls complete in order of instant. Completing a wait only posts its coroutine,
 * so the io_context has to run before the coroutine goes on. corri_finche joins the two: ready
 * handlers run first, and time moves once the context has been quiet for quiete.
 */
#include "qv/esecuzione/orologio_virtuale.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/system/system_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include "attese.hpp"

namespace qv::esecuzione {

namespace asio = boost::asio;

OrologioVirtuale::OrologioVirtuale(std::uint64_t unix_ms_iniziale)
    : adesso_(Istante{} + std::chrono::hours(1)),
      unix_ms_iniziale_(unix_ms_iniziale),
      attese_(std::make_shared<detail::Attese>()) {}

OrologioVirtuale::~OrologioVirtuale() = default;

Istante OrologioVirtuale::adesso() const {
  std::lock_guard lock(mutex_);
  return adesso_;
}

std::uint64_t OrologioVirtuale::unix_ms() const {
  std::lock_guard lock(mutex_);
  // Takes off the hour that the constructor starts from: with an initial value of 5000 and 2 s
  // advanced, unix_ms returns 7000.
  auto trascorsi = std::chrono::duration_cast<std::chrono::milliseconds>(adesso_ - (Istante{} + std::chrono::hours(1)));
  return unix_ms_iniziale_ + static_cast<std::uint64_t>(trascorsi.count());
}

asio::awaitable<void> OrologioVirtuale::fino_a(Istante quando) {
  // Nothing to destroy in the awaited expression (see Notifica::attendi).
  auto [ec] = co_await asio::async_initiate<const asio::as_tuple_t<asio::use_awaitable_t<>>,
                                            void(boost::system::error_code)>(
      [this, quando](auto gestore) {
        attese_->aggiungi(quando, std::move(gestore));
        // A wait already due completes at once, still through its executor.
        attese_->sveglia_una(adesso());
      },
      asio::as_tuple(asio::use_awaitable));
  if (ec) throw boost::system::system_error(ec);
}

void OrologioVirtuale::vai_a(Istante quando) {
  std::lock_guard lock(mutex_);
  if (quando > adesso_) adesso_ = quando;
}

// With waits due in 1h and 3h, avanza(2h) completes the first, leaves the second pending and ends
// at 2h.
void OrologioVirtuale::avanza(Durata durata) {
  auto meta = adesso() + durata;
  while (auto prossima = attese_->prossima()) {
    if (*prossima > meta) break;
    vai_a(*prossima);
    attese_->sveglia_una(*prossima);
  }
  vai_a(meta);
}

// Completes one wait even when several share the instant; the next call takes another without
// moving time.
bool OrologioVirtuale::avanza_alla_prossima() {
  auto prossima = attese_->prossima();
  if (!prossima) return false;
  vai_a(*prossima);
  attese_->sveglia_una(adesso());
  return true;
}

void corri_finche(asio::io_context& ctx, OrologioVirtuale& orologio, const std::function<bool()>& finito,
                  Durata quiete) {
  while (!finito()) {
    // A poll or run that finds no work left stops the context, and a stopped one runs nothing
    // until restarted.
    ctx.restart();
    if (ctx.poll() > 0) continue;
    if (finito()) return;
    ctx.restart();
    // This wait is in real time: it lets other threads post their results before virtual time
    // jumps ahead.
    if (ctx.run_one_for(quiete) > 0) continue;
    if (!orologio.avanza_alla_prossima()) {
      ctx.restart();
      ctx.run_one();
    }
  }
}

void detail::corri_void(asio::io_context& ctx, OrologioVirtuale& orologio, asio::awaitable<void> lavoro,
                        Durata quiete) {
  auto esito = asio::co_spawn(ctx, std::move(lavoro), asio::use_future);
  corri_finche(
      ctx, orologio, [&] { return esito.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, quiete);
  // The future is ready by now, so get() does not block; it rethrows what lavoro threw.
  esito.get();
}

}  // namespace qv::esecuzione
