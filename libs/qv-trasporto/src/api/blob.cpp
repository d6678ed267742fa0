/*
 * Uploads, downloads and deletes encrypted blobs through the server's API. A small blob can travel
 * whole, as hex inside JSON; a larger one is opened with a signed request, sent in raw pieces
 * under a token, then finished or cancelled with that token. Opening, whole upload and deletion
 * are signed with the caller's key. Each operation validates the id before building its request,
 * and failures come back as ErroreApi values.
 */
#include "qv/trasporto/api/blob.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "api/invio.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/comune/error.hpp"
#include "qv/protocol/messaggi/allegato.hpp"
#include "qv/protocol/messaggi/attachment_sealing.hpp"
#include "qv/protocol/servizio/richieste_api.hpp"
#include "qv/trasporto/api/chiavi.hpp"

namespace qv::trasporto {

namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {

// Allowed for one piece in either direction, not for the whole blob.
constexpr auto kTempoDelPezzo = 120s;
// Room for the JSON around the hex of the ciphertext.
constexpr std::uint64_t kMargineDelBlob = 4096;

template <class T>
using Esito = std::expected<T, ErroreApi>;

std::string percorso(std::string_view id, std::string_view coda = "") { return fmt::format("/v1/blobs/{}{}", id, coda); }

// An id that could change the request's path, or that a signed text cannot hold.
ErroreApi id_non_valido() { return ErroreApi::protocollo({protocol::ProtocolError::Kind::AttachmentMismatch}); }

}  // namespace

// The gate that each operation passes before the id enters a path, a body or a signed transcript.
// A refused id yields a protocol error and no request is sent.
std::expected<std::string, ErroreApi> checked_blob_id(std::string_view id) {
  if (!protocol::is_attachment_id(id)) {
    return std::unexpected(id_non_valido());
  }
  return std::string(id);
}

asio::awaitable<Esito<protocol::UploadBlobResponse>> upload_blob(NetClient& client, std::string id,
                                                                protocol::IdentityAddress address,
                                                                const SecretKey32& signing_key, Bytes ciphertext) {
  auto buono = checked_blob_id(id);
  if (!buono) co_return std::unexpected(std::move(buono).error());
  // The transcript can fail even after the id check, and then nothing is signed or sent.
  auto testo = protocol::upload_blob_transcript(id, address, ciphertext);
  if (!testo) co_return std::unexpected(id_non_valido());
  // The signature covers the transcript, not the JSON, so the id, address and ciphertext sent must
  // be the very values the transcript was built from.
  protocol::UploadBlobRequest corpo{id, address, to_hex(ciphertext), crypto::ed25519_sign(signing_key, *testo)};
  auto r = invio::post_json(client, "/v1/blobs", protocol::json::to_json(corpo), false);
  co_return invio::record<protocol::UploadBlobResponse>(co_await api_request(client, std::move(r)));
}

// Declares the size and, optionally, the duration of a blob that will follow in pieces. Both are
// part of the signed transcript, so changing either in the body alone would no longer match the
// signature.
asio::awaitable<Esito<protocol::ApriBlobResponse>> request_blob_opening(NetClient& client, std::string id,
                                                                       protocol::IdentityAddress address,
                                                                       std::uint64_t dichiarato,
                                                                       std::optional<protocol::DurataBlob> durata,
                                                                       const SecretKey32& signing_key) {
  auto buono = checked_blob_id(id);
  if (!buono) co_return std::unexpected(std::move(buono).error());
  const auto testo = protocol::blob_apertura_transcript(id, address, dichiarato, durata);
  protocol::ApriBlobRequest corpo{id, address, dichiarato, crypto::ed25519_sign(signing_key, testo), std::nullopt};
  // Sent by name, and only when the caller chose one; otherwise the field stays empty.
  if (durata) corpo.durata = std::string(protocol::durata_blob_name(*durata));
  auto r = invio::post_json(client, "/v1/blobs/apertura", protocol::json::to_json(corpo), false);
  co_return invio::record<protocol::ApriBlobResponse>(co_await api_request(client, std::move(r)));
}

asio::awaitable<Esito<protocol::ApriBlobResponse>> open_blob_upload(NetClient& client, std::string id,
                                                                   protocol::IdentityAddress address,
                                                                   std::uint64_t dichiarato,
                                                                   std::optional<protocol::DurataBlob> durata,
                                                                   const SecretKey32& signing_key) {
  co_return co_await request_blob_opening(client, std::move(id), std::move(address), dichiarato, durata, signing_key);
}

// Sends one piece as raw bytes, with its offset in the query and the token in a header. It builds
// a NativeRequest directly because the JSON helpers do not fit a binary body.
asio::awaitable<Esito<std::uint64_t>> upload_blob_piece(NetClient& client, std::string id, std::string gettone,
                                                       std::uint64_t offset, Bytes piece) {
  auto buono = checked_blob_id(id);
  if (!buono) co_return std::unexpected(std::move(buono).error());
  NativeRequest r;
  r.method = HttpMethod::Put;
  r.url = client.base_url() + percorso(id, fmt::format("/pezzo?offset={}", offset));
  r.headers = {{"content-type", "application/octet-stream"},
               {"x-qv-gettone", gettone},
               {std::string(kIntestazioneIdempotenza), piece_idempotency_key(id, gettone, offset)}};
  r.body = std::move(piece);
  r.timeout = kTempoDelPezzo;
  auto esito = co_await client.request_once_via_rotation(std::move(r), 0, true);
  auto ricevuto = invio::record<protocol::PezzoRicevuto>(std::move(esito));
  if (!ricevuto) co_return std::unexpected(std::move(ricevuto).error());
  // The count is the server's own report, passed on unchanged.
  co_return ricevuto->ricevuto;
}

// Closes an upload made in pieces. The token in the body takes the place of a signature, so no
// signing key is needed.
asio::awaitable<Esito<void>> finish_blob_upload(NetClient& client, std::string id, std::string gettone) {
  auto buono = checked_blob_id(id);
  if (!buono) co_return std::unexpected(std::move(buono).error());
  auto corpo = token_body(gettone);
  auto r = invio::post_json(client, percorso(id, "/fine"), std::string(as_text(corpo.body)), true);
  // Stable for a given id and token, so a repeated closing carries the same key.
  r.chiave_di_idempotenza = closing_idempotency_key(id, gettone);
  co_return invio::qualsiasi(co_await api_request(client, std::move(r)));
}

asio::awaitable<Esito<void>> cancel_blob_upload(NetClient& client, std::string id, std::string gettone) {
  auto buono = checked_blob_id(id);
  if (!buono) co_return std::unexpected(std::move(buono).error());
  auto corpo = token_body(gettone);
  auto r = invio::post_json(client, percorso(id, "/annulla"), std::string(as_text(corpo.body)), true);
  co_return invio::qualsiasi(co_await api_request(client, std::move(r)));
}

// Authorised by a signature over id and address rather than by an upload token, so it does not
// need the token of the original upload.
asio::awaitable<Esito<void>> delete_blob(NetClient& client, std::string id, protocol::IdentityAddress address,
                                        const SecretKey32& signing_key) {
  auto buono = checked_blob_id(id);
  if (!buono) co_return std::unexpected(std::move(buono).error());
  const auto testo = protocol::blob_cancella_transcript(id, address);
  protocol::CancellaBlobRequest corpo{address, crypto::ed25519_sign(signing_key, testo)};
  auto r = invio::post_json(client, percorso(id, "/cancella"), protocol::json::to_json(corpo), false);
  co_return invio::qualsiasi(co_await api_request(client, std::move(r)));
}

// Fetches a blob as hex inside JSON and decodes it; the result is still ciphertext. expected_size
// serves only to cap the reply.
asio::awaitable<Esito<Bytes>> download_blob(NetClient& client, std::string id, std::uint64_t expected_size) {
  auto buono = checked_blob_id(id);
  if (!buono) co_return std::unexpected(std::move(buono).error());
  auto r = invio::richiesta(client, HttpMethod::Get, percorso(id), true);
  // A blob sealed whole is padded past the size its reference declares, then carries its tag.
  const std::uint64_t sigillato =
      protocol::attachment_padded_size(std::min(expected_size, protocol::kMaxAttachmentSize)) + 16;
  // Hex takes two characters per byte: a padded size of 1000 gives 1016 sealed bytes, so the cap
  // is 2032 + 4096 = 6128.
  r.richiesta.max_body = 2 * sigillato + kMargineDelBlob;
  auto blob = invio::record<protocol::BlobResponse>(co_await api_request(client, std::move(r)));
  if (!blob) co_return std::unexpected(std::move(blob).error());
  auto bytes = from_hex(blob->ciphertext_hex);
  // A body that parsed as JSON but does not hold valid hex is reported as a network error, like an
  // unusable reply.
  if (!bytes) co_return std::unexpected(ErroreApi::rete("blob non esadecimale"));
  co_return std::move(*bytes);
}

asio::awaitable<Esito<Bytes>> download_blob_piece(NetClient& client, std::string id, std::uint64_t offset,
                                                 std::uint64_t len) {
  constexpr std::uint64_t kMargineDelPezzo = 1024;
  auto buono = checked_blob_id(id);
  if (!buono) co_return std::unexpected(std::move(buono).error());
  NativeRequest r;
  r.method = HttpMethod::Get;
  r.url = client.base_url() + percorso(id, fmt::format("/pezzo?offset={}&len={}", offset, len));
  r.timeout = kTempoDelPezzo;
  // The piece arrives as raw bytes, so there is no doubling for hex: a len of 65536 allows 66560.
  r.max_body = len + kMargineDelPezzo;
  auto esito = co_await client.request_once_via_rotation(std::move(r), 0, true);
  if (!esito) co_return std::unexpected(std::move(esito).error());
  // A successful body is binary and cannot go through invio::record, so the status is checked by
  // hand and only an error reply is read as text.
  if (esito->status < 200 || esito->status > 299) {
    co_return std::unexpected(api_error_from_reply(esito->status, reply_text(*esito)));
  }
  co_return std::move(esito->body);
}

}  // namespace qv::trasporto
