#pragma once
// This device's group KeyPackages at the service: a batch made and saved, handed over with the
// account's signature, then the private keys of those the service can no longer hand out
// deleted. The caller holds the group operations' lock for the whole run.

#include <cstddef>
#include <cstdint>
#include <expected>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"

namespace qv::client {

struct Engine;

// While this mark is stored, a batch is at least this large and a new last resort is made.
inline constexpr std::size_t kFoglieDaRifareMinimo = 100;
// Beyond what the service still holds, the newest published entries kept for late Welcomes.
inline constexpr std::size_t kPubblicateTenuteInPiu = 100;

// The number of this device's KeyPackages left at the service.
[[nodiscard]] boost::asio::awaitable<std::expected<std::uint64_t, ClientError>> publish_key_packages(
    Engine& engine, std::size_t n);

}  // namespace qv::client
