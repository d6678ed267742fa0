#pragma once
// Pending waits that someone else completes: the virtual clock's wake-ups and the waiters of
// a notification. Each wait can be cancelled through its operation's cancellation slot, and
// every completion runs later on the waiter's own executor, never inside the call that
// completes it. A wait belongs to its waiter's execution context: when that context shuts
// down the wait is dropped unrun, so its coroutine goes with the context as a timer's does,
// instead of outliving it and keeping alive what it holds.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/query.hpp>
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
    auto& contesto = boost::asio::query(boost::asio::get_associated_executor(handler), boost::asio::execution::context);
    aggiungi(quando, completamento(std::move(handler)), slot, contesto);
  }
  // Completes the earliest waiter due at or before `limite`; false when there is none.
  bool sveglia_una(Istante limite);
  std::optional<Istante> prossima() const;
  // Drops, without completing them, the waits made from `contesto`.
  void abbandona(const boost::asio::execution_context& contesto);

 private:
  using Chiave = std::pair<Istante, std::uint64_t>;
  struct Attesa {
    Completamento completa;
    const boost::asio::execution_context* contesto;
  };

  void aggiungi(Istante quando, Completamento completa, boost::asio::cancellation_slot slot,
                boost::asio::execution_context& contesto);
  void annulla(Chiave chiave);

  mutable std::mutex mutex_;
  std::uint64_t prossimo_id_ = 0;
  std::map<Chiave, Attesa> attese_;
};

// The waits of one execution context, followed so that its shutdown drops them.
class AtteseDelContesto final : public boost::asio::execution_context::service {
 public:
  static inline boost::asio::execution_context::id id;
  explicit AtteseDelContesto(boost::asio::execution_context& contesto) : service(contesto) {}
  void segui(const std::shared_ptr<Attese>& attese);

 private:
  void shutdown() override;

  std::mutex mutex_;
  // By address: a new wait list at the address of a gone one replaces it.
  std::map<const Attese*, std::weak_ptr<Attese>> seguite_;
  std::size_t potati_ = 0;
};

}  // namespace qv::esecuzione::detail
