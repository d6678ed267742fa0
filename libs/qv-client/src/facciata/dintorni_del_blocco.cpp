#include "qv/client/facciata/dintorni_del_blocco.hpp"

#include "qv/client/allegati/foto_condivisa.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/storie/storie.hpp"

// g++ 12 takes the awaitable frame's own sized operator delete for a mismatch in these coroutines.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace qv::client {

namespace {

class NienteIntorno final : public DintorniDelBlocco {
 public:
  // The withdrawal of our own stories from a blocked contact is not made on this device yet.
  boost::asio::awaitable<void> withdraw_stories_from(Engine&, protocol::IdentityAddress) override { co_return; }
  void drop_stories_from(Engine& engine, const protocol::IdentityAddress& peer) override {
    forget_stories_of_peer(engine, peer);
  }
  void drop_direct_delivery_contact(Engine&, const protocol::IdentityAddress&) override {}
  void rotate_photo_after_block(Engine& engine) override {
    if (auto condiviso = engine.self.lock()) photo_renewal_task(std::move(condiviso), true);
  }
  void exclude_from_direct_delivery(Engine&, const protocol::IdentityAddress&, std::uint64_t) override {}
};

}  // namespace

std::shared_ptr<DintorniDelBlocco> nothing_around_blocking_yet() { return std::make_shared<NienteIntorno>(); }

}  // namespace qv::client
