#include "qv/esecuzione/notifica.hpp"

#include <mutex>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/system/system_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "attese.hpp"

namespace qv::esecuzione {

namespace asio = boost::asio;

struct Notifica::Stato {
  std::mutex mutex;
  bool segnale_tenuto = false;
  std::shared_ptr<detail::Attese> attese = std::make_shared<detail::Attese>();
};

Notifica::Notifica() : stato_(std::make_shared<Stato>()) {}
Notifica::~Notifica() = default;

void Notifica::notifica() {
  std::lock_guard lock(stato_->mutex);
  if (!stato_->attese->sveglia_una(Istante::max())) stato_->segnale_tenuto = true;
}

void Notifica::notifica_tutti() {
  // Held throughout: a woken waiter that waits again is added only after the loop ends.
  std::lock_guard lock(stato_->mutex);
  bool svegliato = false;
  while (stato_->attese->sveglia_una(Istante::max())) svegliato = true;
  if (!svegliato) stato_->segnale_tenuto = true;
}

asio::awaitable<void> Notifica::attendi() {
  // The co_await below captures nothing that needs destroying: g++ 12 destroys such
  // temporaries twice when the awaited operation ends in an exception.
  auto [ec] = co_await asio::async_initiate<const asio::as_tuple_t<asio::use_awaitable_t<>>,
                                            void(boost::system::error_code)>(
      [stato = stato_.get()](auto gestore) {
        std::lock_guard lock(stato->mutex);
        if (stato->segnale_tenuto) {
          stato->segnale_tenuto = false;
          detail::completamento(std::move(gestore))({});
          return;
        }
        stato->attese->aggiungi(Istante{}, std::move(gestore));
      },
      asio::as_tuple(asio::use_awaitable));
  if (ec) throw boost::system::system_error(ec);
}

}  // namespace qv::esecuzione
