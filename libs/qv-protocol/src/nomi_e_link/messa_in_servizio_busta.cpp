/*
 * Opens a provisioning envelope and reads the JSON inside it into a Busta. Errors from
 * open_provisioning_json pass through unchanged, while a failure to read the JSON is first turned
 * into a ProtocolError.
 */
#include "nomi_e_link/messa_in_servizio_busta_aperta.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/nomi_e_link/messa_in_servizio.hpp"

namespace qv::protocol {

std::expected<Busta, ProtocolError> open_provisioning_envelope(const SecretKey32& link_secret,
                                                               const DeviceLinkCode& link_content,
                                                               std::string_view envelope_text) {
  QV_TRY(auto json, detail::open_provisioning_json(link_secret, link_content, envelope_text));
  auto busta = json::from_json<Busta>(as_text(json));
  if (!busta) return std::unexpected(protocol_error_from_json(busta.error()));
  return std::move(*busta);
}

}  // namespace qv::protocol
