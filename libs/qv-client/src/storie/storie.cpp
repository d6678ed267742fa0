#include "qv/client/storie/storie.hpp"

namespace qv::client {

namespace {

class NessunaStoria final : public ServizioStorie {
 public:
  std::expected<void, ClientError> receive_story_body(store::Store&, const protocol::IdentityAddress&,
                                                      const protocol::IdentityAddress&,
                                                      const protocol::MessageBody&) override {
    return {};
  }
  std::expected<bool, ClientError> record_sibling_capability(store::Store&, const Uuid&, std::uint64_t) override {
    return false;
  }
  std::expected<std::optional<ClientEvent>, ClientError> view_once_signal(store::Store&, const protocol::IdentityAddress&,
                                                                          const protocol::IdentityAddress&,
                                                                          const protocol::MessageBody::Visione&) override {
    return std::optional<ClientEvent>{};
  }
  bool capability_flag() override { return false; }
  // Without the capability no announcement is ever due.
  void start_announcement(std::weak_ptr<Engine>) override {}
};

}  // namespace

std::shared_ptr<ServizioStorie> no_stories_yet() { return std::make_shared<NessunaStoria>(); }

}  // namespace qv::client
