/*
 * Answers each call with a fixed value and leaves its arguments unread, so a test can derive from
 * the class and override just the call it watches.
 */
#pragma once
// A stories service that keeps nothing, for the tests that watch one of its calls.

#include "qv/client/porte.hpp"

namespace qv::client {

class NessunaStoria : public ServizioStorie {
 public:
  // A default-constructed expected<void> is the success value, so the caller sees a handled story
  // and no error.
  [[nodiscard]] std::expected<void, ClientError> receive_story_body(store::Store&, const protocol::IdentityAddress&,
                                                      const protocol::IdentityAddress&,
                                                      const protocol::MessageBody&) override {
    return {};
  }
  [[nodiscard]] std::expected<bool, ClientError> record_sibling_capability(store::Store&, const Uuid&, std::uint64_t) override {
    // This is success carrying false, so a caller must look at the value as well as at the
    // expected.
    return false;
  }
  [[nodiscard]] std::expected<void, ClientError> forget_stories_of_peer_in_store(store::Store&,
                                                                   const protocol::IdentityAddress&) override {
    return {};
  }
  // No value at all, which a caller can tell apart from a flag of 0.
  std::optional<std::uint64_t> capability_flag(Engine&) override { return std::nullopt; }
  void start_announcement(std::weak_ptr<Engine>) override {}
};

}  // namespace qv::client
