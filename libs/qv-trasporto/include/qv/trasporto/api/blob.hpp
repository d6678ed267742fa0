#pragma once
// The service's blobs: opaque ciphertext under an id the client chooses, put whole or in
// pieces after an opening, fetched and deleted. Ids come from peers, so every operation
// refuses an id that is not 1 to 128 letters, digits, "-" or "_" before anything is sent.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "qv/crypto/secret.hpp"
#include "qv/protocol/comune/service_transcripts.hpp"
#include "qv/protocol/servizio/richieste_api.hpp"
#include "qv/trasporto/api/net_client.hpp"

namespace qv::trasporto {

// The id as the operations put it into a path.
[[nodiscard]] std::expected<std::string, ErroreApi> checked_blob_id(std::string_view id);

[[nodiscard]] boost::asio::awaitable<std::expected<protocol::UploadBlobResponse, ErroreApi>> upload_blob(
    NetClient& client, std::string id, protocol::IdentityAddress address, const SecretKey32& signing_key,
    Bytes ciphertext);

[[nodiscard]] boost::asio::awaitable<std::expected<protocol::ApriBlobResponse, ErroreApi>> request_blob_opening(
    NetClient& client, std::string id, protocol::IdentityAddress address, std::uint64_t dichiarato,
    std::optional<protocol::DurataBlob> durata, const SecretKey32& signing_key);
[[nodiscard]] boost::asio::awaitable<std::expected<protocol::ApriBlobResponse, ErroreApi>> open_blob_upload(
    NetClient& client, std::string id, protocol::IdentityAddress address, std::uint64_t dichiarato,
    std::optional<protocol::DurataBlob> durata, const SecretKey32& signing_key);

// The bytes the service holds after the piece.
[[nodiscard]] boost::asio::awaitable<std::expected<std::uint64_t, ErroreApi>> upload_blob_piece(
    NetClient& client, std::string id, std::string gettone, std::uint64_t offset, Bytes piece);
[[nodiscard]] boost::asio::awaitable<std::expected<void, ErroreApi>> finish_blob_upload(NetClient& client,
                                                                                        std::string id,
                                                                                        std::string gettone);
[[nodiscard]] boost::asio::awaitable<std::expected<void, ErroreApi>> cancel_blob_upload(NetClient& client,
                                                                                        std::string id,
                                                                                        std::string gettone);
[[nodiscard]] boost::asio::awaitable<std::expected<void, ErroreApi>> delete_blob(NetClient& client, std::string id,
                                                                                 protocol::IdentityAddress address,
                                                                                 const SecretKey32& signing_key);

// expected_size: the size the attachment reference declares; the reply may not be larger than
// the hex form of that much sealed whole.
[[nodiscard]] boost::asio::awaitable<std::expected<Bytes, ErroreApi>> download_blob(NetClient& client, std::string id,
                                                                                    std::uint64_t expected_size);

// `len` bytes of a closed blob from the offset, the raw bytes as the body; fewer at its end.
[[nodiscard]] boost::asio::awaitable<std::expected<Bytes, ErroreApi>> download_blob_piece(NetClient& client,
                                                                                          std::string id,
                                                                                          std::uint64_t offset,
                                                                                          std::uint64_t len);

}  // namespace qv::trasporto
