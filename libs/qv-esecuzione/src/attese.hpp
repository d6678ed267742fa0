#pragma once
// Pending waits that someone else completes: the virtual clock's wake-ups and the waiters of
// a notification. Each wait can be cancelled through its operation's cancellation slot, and
// every completion runs later on the waiter's own executor, never inside the call that
// completes it.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/error_code.hpp>

#include "qv/esecuzione/orologio.hpp"

namespace qv::esecuzione::detail {

using Completamento = std::function<void(boost::system::error_code)>;

// Posts the handler to its own executor when called.
template <class Handler>
Completamento completamento(Handler handler) {
  auto h = std::make_shared<Handler>(std::move(handler));
  return [h](boost::system::error_code ec) {
    auto ex = boost::asio::get_associated_executor(*h);
    boost::asio::post(ex, [h, ec]() mutable { std::move(*h)(ec); });
  };
}

class Attese : public std::enable_shared_from_this<Attese> {
 public:
  // Waiters with the same instant complete in the order they came.
  template <class Handler>
  void aggiungi(Istante quando, Handler handler) {
    auto slot = boost::asio::get_associated_cancellation_slot(handler);
    aggiungi(quando, completamento(std::move(handler)), slot);
  }
  // Completes the earliest waiter due at or before `limite`; false when there is none.
  bool sveglia_una(Istante limite);
  std::optional<Istante> prossima() const;

 private:
  using Chiave = std::pair<Istante, std::uint64_t>;

  void aggiungi(Istante quando, Completamento completa, boost::asio::cancellation_slot slot);
  void annulla(Chiave chiave);

  mutable std::mutex mutex_;
  std::uint64_t prossimo_id_ = 0;
  std::map<Chiave, Completamento> attese_;
};

}  // namespace qv::esecuzione::detail
