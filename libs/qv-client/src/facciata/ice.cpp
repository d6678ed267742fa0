/*
 * Gets the ICE server configuration and builds the signed proof that goes with the request.
 * fetch_ice_servers blocks on the request, then gives the answered addresses to the engine as STUN
 * servers before handing the configuration back.
 */
#include "qv/client/facciata/ice.hpp"

#include <optional>
#include <utility>

#include "comune.hpp"
#include "qv/client/client.hpp"
#include "qv/client/diretto/impostazioni.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/protocol/comune/request_transcripts.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/comune.hpp"
#include "facciata/motore_del_client.hpp"

namespace qv::client {

std::expected<trasporto::GettoneIce, ClientError> ice_request_proof(Engine& engine) {
  auto identity = load_own_identity(engine);
  if (!identity) return std::unexpected(identity.error());
  auto device = facciata::mappato(store::device_id_get(*engine.store.lock()));
  if (!device) return std::unexpected(device.error());
  // Whole seconds, taken once so that the signed time and the sent time are the same:
  // 1700000123456 ms gives 1700000123.
  const std::uint64_t at_s = facciata::adesso_ms(engine) / 1000;
  const Uuid aci = identity->address.aci;
  const auto firma = crypto::ed25519_sign(identity->keys.signing_seed, protocol::ice_transcript(aci, *device, at_s));
  return trasporto::GettoneIce{firma, aci, *device, at_s};
}

std::expected<protocol::ConfigurazioneIce, ClientError> fetch_ice_servers(Client& client) {
  Engine& engine = engine_of(client);
  std::optional<trasporto::GettoneIce> proof;
  // The proof is optional: if it cannot be made, the request goes out without one instead of
  // failing.
  if (auto made = ice_request_proof(engine)) proof = *made;
  auto answer = esecuzione::block_on(client.runtime(), trasporto::fetch_ice_configuration(*engine.net, proof));
  if (!answer) return std::unexpected(client_error_from_api(answer.error()));
  set_stun_servers(engine, answer->urls);
  return std::move(*answer);
}

}  // namespace qv::client
