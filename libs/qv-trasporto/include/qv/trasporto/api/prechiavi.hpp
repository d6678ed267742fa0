#pragma once
// Publishing this device's prekeys: the signed record and its upload.

#include <expected>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/crypto/secret.hpp"
#include "qv/protocol/servizio/richieste_api.hpp"
#include "qv/trasporto/api/net_client.hpp"

namespace qv::trasporto {

// A refill: the one-time batches under a proof of their sizes, without signed or last-resort
// prekey (the caller may add them; the proof does not cover them).
protocol::UploadKeysRequest build_key_upload(const SecretKey32& signing_key, const protocol::IdentityAddress& address,
                                             const Uuid& device, std::vector<protocol::OneTimePreKey> one_time,
                                             std::vector<protocol::KemPreKey> kem_one_time);

[[nodiscard]] boost::asio::awaitable<std::expected<protocol::KeyCountResponse, ErroreApi>> upload_prekeys(
    NetClient& client, const protocol::UploadKeysRequest& request);

}  // namespace qv::trasporto
