/*
 * Builds a signed prekey upload and sends it, in two separate steps: build_key_upload does no
 * network work, and upload_prekeys posts the finished request and reads the key counts.
 */
#include "qv/trasporto/api/prechiavi.hpp"

#include "api/invio.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/protocol/comune/request_transcripts.hpp"
#include "qv/protocol/servizio/richieste_api.hpp"

namespace qv::trasporto {

protocol::UploadKeysRequest build_key_upload(const SecretKey32& signing_key, const protocol::IdentityAddress& address,
                                             const Uuid& device, std::vector<protocol::OneTimePreKey> one_time,
                                             std::vector<protocol::KemPreKey> kem_one_time) {
  // The transcript takes the sizes of both lists, for example 100 and 50, so it must be made
  // before the lists are moved into the result; afterwards both sizes would normally read 0.
  const auto testo = protocol::upload_keys_transcript(address, device, one_time.size(), kem_one_time.size());
  return {address,
          device,
          std::nullopt,
          std::nullopt,
          std::move(one_time),
          std::move(kem_one_time),
          crypto::ed25519_sign(signing_key, testo)};
}

boost::asio::awaitable<std::expected<protocol::KeyCountResponse, ErroreApi>> upload_prekeys(
    NetClient& client, const protocol::UploadKeysRequest& request) {
  auto r = invio::post_json(client, "/v1/keys", protocol::json::to_json(request), false);
  co_return invio::record<protocol::KeyCountResponse>(co_await api_request(client, std::move(r)));
}

}  // namespace qv::trasporto
