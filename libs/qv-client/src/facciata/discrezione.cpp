#include "qv/client/facciata/discrezione.hpp"

#include "qv/client/client.hpp"

namespace qv::client {

std::expected<protocol::Discrezione, ClientError> chat_discrezione(Client& client, std::string_view peer) {
  return chat_discrezione(client.engine(), peer);
}

std::expected<NuovaDiscrezione, ClientError> set_discrezione(Client& client, std::string_view peer,
                                                             const CambioDiscrezione& cambio, bool sbloccata) {
  return set_discrezione(client.engine(), peer, cambio, sbloccata);
}

std::expected<std::uint64_t, ClientError> code_epoch_renew(Client& client) { return code_epoch_renew(client.engine()); }

std::expected<PianoNotifica, ClientError> notification_plan(Client& client, std::string_view peer,
                                                            std::uint8_t preview_mode, std::uint64_t at_ms,
                                                            std::int32_t offset_min) {
  return notification_plan(client.engine(), peer, preview_mode, at_ms, offset_min);
}

}  // namespace qv::client
