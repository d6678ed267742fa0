/*
 * Stands in for the layer that blocking works through. The overrides touch neither the engine nor
 * the store: they append a phrase to passi, so comparing that vector with an expected list checks
 * which steps ran and their order.
 */
#pragma once
// Records, in order, what blocking, unblocking and severing asked of the layers around them.

#include <string>
#include <vector>

#include "qv/client/facciata/dintorni_del_blocco.hpp"
#include "qv/protocol/comune/address.hpp"

namespace qv::client::test {

class DintorniDiProva final : public DintorniDelBlocco {
 public:
  // The phrase is added when the coroutine is awaited, not when it is called.
  boost::asio::awaitable<void> withdraw_stories_from(Engine&, protocol::IdentityAddress peer) override {
    passi.push_back("storie ritirate " + protocol::address_to_text(peer));
    co_return;
  }
  void drop_stories_from(Engine&, const protocol::IdentityAddress&) override { passi.push_back("storie tolte"); }
  void drop_direct_delivery_contact(Engine&, const protocol::IdentityAddress&) override {
    passi.push_back("consegna diretta tolta");
  }
  void rotate_photo_after_block(Engine&) override { passi.push_back("foto da ruotare"); }
  // It succeeds whatever it is given; a now of 5 records "riammessa alle 5".
  std::expected<void, ClientError> readmit_to_direct_delivery(store::Store&, const protocol::IdentityAddress&,
                                                              std::uint64_t now) override {
    passi.push_back("riammessa alle " + std::to_string(now));
    return {};
  }
  std::vector<std::string> passi;
};

}  // namespace qv::client::test
