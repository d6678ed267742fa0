/*
 * Gives the engine a shared object through which it reaches stories, direct delivery and photo
 * renewal around a block, each call passing on to a free function that does the work.
 * around_blocking makes a new stateless instance on every call; the engine or store comes in as an
 * argument.
 */
#include "qv/client/facciata/dintorni_del_blocco.hpp"

#include "qv/client/allegati.hpp"
#include "qv/client/diretto/consegna_diretta.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/invio.hpp"
#include "qv/client/storie.hpp"

namespace qv::client {

namespace {

class IntornoDelBlocco final : public DintorniDelBlocco {
 public:
  boost::asio::awaitable<void> withdraw_stories_from(Engine& engine, protocol::IdentityAddress peer) override {
    co_await withdraw_stories_from_peer(engine, std::move(peer));
  }
  void drop_stories_from(Engine& engine, const protocol::IdentityAddress& peer) override {
    forget_stories_of_peer(engine, peer);
  }
  void drop_direct_delivery_contact(Engine& engine, const protocol::IdentityAddress& peer) override {
    // The qualified name is needed: the bare name would find this member and call itself without
    // end.
    qv::client::drop_direct_delivery_contact(engine, peer);
  }
  void rotate_photo_after_block(Engine& engine) override {
    // If the engine is already gone there is no shared pointer to take, and no renewal starts.
    if (auto condiviso = engine.self.lock()) photo_renewal_task(std::move(condiviso), true);
  }
  std::expected<void, ClientError> readmit_to_direct_delivery(store::Store& store, const protocol::IdentityAddress& peer,
                                                              std::uint64_t at_ms) override {
    return qv::client::readmit_to_direct_delivery(store, peer, at_ms);
  }
};

}  // namespace

std::shared_ptr<DintorniDelBlocco> around_blocking() { return std::make_shared<IntornoDelBlocco>(); }

}  // namespace qv::client
