#include "qv/client/ricezione/testa.hpp"

#include "qv/client/engine.hpp"

// g++ 12 takes the awaitable frame's own sized operator delete for a mismatch in these coroutines.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace qv::client {

namespace {

class SoloEventi final : public ControlloDellaTesta {
 public:
  boost::asio::awaitable<void> check_chain_head(Engine& engine, protocol::IdentityAddress, Uuid,
                                                OpenedContent content) override {
    for (auto& e : content.events) engine.events.push(std::move(e));
    co_return;
  }
};

}  // namespace

std::shared_ptr<ControlloDellaTesta> events_only_after_commit() { return std::make_shared<SoloEventi>(); }

}  // namespace qv::client
