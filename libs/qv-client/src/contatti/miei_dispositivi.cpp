#include "qv/client/contatti/miei_dispositivi.hpp"

namespace qv::client {

namespace {
class NessunaSessione final : public OwnDevicesSender {
 public:
  std::expected<std::uint64_t, ClientError> send_to_own_devices(Engine&, const protocol::MessageBody&) override {
    return std::unexpected(errore<Codice::non_connesso>());
  }
};
}  // namespace

std::shared_ptr<OwnDevicesSender> no_own_devices_sender_yet() { return std::make_shared<NessunaSessione>(); }

}  // namespace qv::client
