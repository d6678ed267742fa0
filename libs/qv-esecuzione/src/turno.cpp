#include "qv/esecuzione/turno.hpp"

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/system_executor.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

namespace qv::esecuzione {

// Holds the one token while nobody has the turn; a token sent goes straight to the first
// waiter, if any.
struct Turno::Gettone {
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> canale{
      boost::asio::system_executor(), 1};
};

Turno::Turno() : gettone_(std::make_unique<Gettone>()) { lascia(); }

Turno::~Turno() = default;

boost::asio::awaitable<Turno::Preso> Turno::prendi() {
  co_await gettone_->canale.async_receive(boost::asio::use_awaitable);
  co_return Preso{*this};
}

void Turno::lascia() { gettone_->canale.try_send(boost::system::error_code{}); }

}  // namespace qv::esecuzione
