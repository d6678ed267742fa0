#include "qv/client/contatti/miei_dispositivi.hpp"

// g++ 12 takes the awaitable frame's own sized operator delete for a mismatch in these coroutines.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace qv::client {

namespace {
class NessunaSessione final : public OwnDevicesSender {
 public:
  boost::asio::awaitable<std::expected<std::vector<Uuid>, ClientError>> send_to_own_devices(
      Engine&, protocol::MessageBody, std::optional<Uuid>) override {
    co_return std::unexpected(errore<Codice::non_connesso>());
  }
  boost::asio::awaitable<std::expected<void, ClientError>> send_conversation_state(Engine&, protocol::Contact,
                                                                                  std::uint64_t) override {
    co_return std::unexpected(errore<Codice::non_connesso>());
  }
};
}  // namespace

std::shared_ptr<OwnDevicesSender> no_own_devices_sender_yet() { return std::make_shared<NessunaSessione>(); }

}  // namespace qv::client
