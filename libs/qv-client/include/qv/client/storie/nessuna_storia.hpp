#pragma once
// The stories service of a device that keeps no stories yet, for the engine and for the tests
// that watch one of its calls.

#include "qv/client/storie/storie.hpp"

namespace qv::client {

class NessunaStoria : public ServizioStorie {
 public:
  [[nodiscard]] std::expected<void, ClientError> receive_story_body(store::Store&, const protocol::IdentityAddress&,
                                                      const protocol::IdentityAddress&,
                                                      const protocol::MessageBody&) override {
    return {};
  }
  [[nodiscard]] std::expected<bool, ClientError> record_sibling_capability(store::Store&, const Uuid&, std::uint64_t) override {
    return false;
  }
  [[nodiscard]] std::expected<void, ClientError> forget_stories_of_peer_in_store(store::Store&,
                                                                   const protocol::IdentityAddress&) override {
    return {};
  }
  bool capability_flag() override { return false; }
  // Without the capability no announcement is ever due.
  void start_announcement(std::weak_ptr<Engine>) override {}
};

}  // namespace qv::client
