/*
 * Lets callers holding a Client reach the engine's per-chat discretion settings, code epoch
 * renewal and notification plan. Each function swaps the client for its engine and returns the
 * engine overload's result unchanged.
 */
#include "qv/client/facciata/discrezione.hpp"

#include "qv/client/client.hpp"
#include "facciata/motore_del_client.hpp"

namespace qv::client {

std::expected<protocol::Discrezione, ClientError> chat_discrezione(Client& client, std::string_view peer) {
  // engine_of is what selects the Engine overload; passing client itself would pick this same
  // function and recurse forever.
  return chat_discrezione(engine_of(client), peer);
}

std::expected<NuovaDiscrezione, ClientError> set_discrezione(Client& client, std::string_view peer,
                                                             const CambioDiscrezione& cambio, bool sbloccata) {
  return set_discrezione(engine_of(client), peer, cambio, sbloccata);
}

std::expected<std::uint64_t, ClientError> code_epoch_renew(Client& client) { return code_epoch_renew(engine_of(client)); }

std::expected<PianoNotifica, ClientError> notification_plan(Client& client, std::string_view peer,
                                                            std::uint8_t preview_mode, std::uint64_t at_ms,
                                                            std::int32_t offset_min) {
  return notification_plan(engine_of(client), peer, preview_mode, at_ms, offset_min);
}

}  // namespace qv::client
