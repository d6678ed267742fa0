/*
 * Adapts the OwnDevicesSender port to the free functions that send a body or a conversation's
 * state to the account's own devices; the object itself holds no state.
 */
#include "qv/client/invio.hpp"

#include "invio/copie_ai_miei.hpp"
#include "invio/stato_ai_miei.hpp"

namespace qv::client {

namespace {
class CopieAiMiei final : public OwnDevicesSender {
 public:
  boost::asio::awaitable<std::expected<std::vector<Uuid>, ClientError>> send_to_own_devices(
      Engine& engine, protocol::MessageBody body, std::optional<Uuid> target) override {
    // The qualified name is needed: unqualified, the call would find this method itself and
    // recurse without end.
    return qv::client::send_to_own_devices(engine, std::move(body), target);
  }
  boost::asio::awaitable<std::expected<void, ClientError>> send_conversation_state(Engine& engine,
                                                                                  protocol::Contact contact,
                                                                                  std::uint64_t at_ms) override {
    return send_conversation_state_to_own_devices(engine, std::move(contact), at_ms);
  }
};
}  // namespace

std::shared_ptr<OwnDevicesSender> own_devices_path() { return std::make_shared<CopieAiMiei>(); }

}  // namespace qv::client
