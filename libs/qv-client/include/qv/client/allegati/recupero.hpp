#pragma once
// A received attachment's plaintext in memory: the local copy when it opens, else fetched
// from the service, which leaves a local copy behind.

#include <cstdint>
#include <expected>

#include <boost/asio/awaitable.hpp>

#include "qv/client/allegati/scaricamento.hpp"

namespace qv::client {

// Larger attachments go through a file.
inline constexpr std::uint64_t kMassimoInMemoria = 67'108'864;

struct Recuperato {
  Bytes chiaro;
  // A complete local copy was written by this call.
  bool copia_scritta = false;
};

[[nodiscard]] boost::asio::awaitable<std::expected<Recuperato, ClientError>> fetch_attachment_bytes(
    ContestoAllegati& ctx, const protocol::AttachmentRef& ref);

// An attachment sealed in pieces, downloaded into one buffer of its declared size; on a failure
// the part already opened is wiped before it is released.
[[nodiscard]] boost::asio::awaitable<std::expected<Bytes, ClientError>> fetch_attachment_whole(
    ContestoAllegati& ctx, const protocol::AttachmentRef& ref);

}  // namespace qv::client
