#include "qv/client/ricezione/dati_a_lato.hpp"

namespace qv::client {

std::expected<void, ClientError> take_payload_side_data(Engine&, store::Store&, const DeliveryContext&,
                                                        const protocol::OpenedMessage&, SideOutputs&) {
  return std::unexpected(errore<Codice::backup>("dati a lato non ancora applicabili"));
}

std::expected<bool, ClientError> adopt_sibling_device_list(store::Store&, const protocol::IdentityAddress&,
                                                           std::string_view) {
  return false;
}

std::optional<protocol::SignedDeviceList> parse_stored_device_list(ByteView) { return std::nullopt; }

std::expected<std::uint8_t, ClientError> apply_sibling_profile(store::Store&, const protocol::Profilo&, const Uuid&) {
  return std::unexpected(errore<Codice::backup>("profilo non ancora applicabile"));
}

}  // namespace qv::client
