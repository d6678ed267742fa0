/*
 * Turns each group or ICE operation into one call to the service: an ApiRequest is built with the
 * invio helpers, api_request is awaited, and the reply is read as one typed record or an
 * ErroreApi. The functions keep no state of their own; the base address is taken from the
 * NetClient when the request is built. The client is held by reference across the await, so it
 * must outlive the awaitable.
 */
#include "qv/trasporto/api/gruppi.hpp"

#include <fmt/format.h>

#include "api/invio.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/servizio/richieste_api.hpp"

namespace qv::trasporto {

namespace asio = boost::asio;

// On success only the digest is moved out of the reply; an error is handed on unchanged.
asio::awaitable<std::expected<std::string, ErroreApi>> register_group_token(NetClient& client, std::string group_id,
                                                                           std::uint64_t epoch, std::string token) {
  const auto corpo = protocol::json::to_json(protocol::GroupTokenRequest{std::move(group_id), epoch, std::move(token)});
  auto risposta = invio::record<protocol::GroupTokenResponse>(
      co_await api_request(client, invio::post_json(client, "/v1/groups/token", corpo, false)));
  if (!risposta) co_return std::unexpected(std::move(risposta).error());
  co_return std::move(risposta->digest);
}

asio::awaitable<std::expected<protocol::GroupEpochResponse, ErroreApi>> claim_group_epoch(
    NetClient& client, protocol::GroupEpochRequest request, std::string idempotency_key) {
  auto r = invio::post_json(client, "/v1/groups/epoch", protocol::json::to_json(request), false);
  // The key is a field of the ApiRequest and not of the JSON body, so it is set once post_json has
  // built the request.
  r.chiave_di_idempotenza = std::move(idempotency_key);
  co_return invio::record<protocol::GroupEpochResponse>(co_await api_request(client, std::move(r)));
}

asio::awaitable<std::expected<protocol::GroupCommitConfrontoResponse, ErroreApi>> compare_group_commit(
    NetClient& client, protocol::GroupCommitConfrontoRequest request) {
  co_return invio::record<protocol::GroupCommitConfrontoResponse>(co_await api_request(
      client, invio::post_json(client, "/v1/groups/commit/confronto", protocol::json::to_json(request), false)));
}

asio::awaitable<std::expected<protocol::GroupTokenConfrontoResponse, ErroreApi>> compare_group_token(
    NetClient& client, protocol::GroupTokenConfrontoRequest request) {
  co_return invio::record<protocol::GroupTokenConfrontoResponse>(co_await api_request(
      client, invio::post_json(client, "/v1/groups/token/confronto", protocol::json::to_json(request), false)));
}

asio::awaitable<std::expected<protocol::KeyPackagesResponse, ErroreApi>> claim_key_packages(
    NetClient& client, std::string address_text, std::optional<Key32> access_key) {
  auto r = invio::richiesta(client, HttpMethod::Get, "/v1/groups/keypackages/-/tutti", true);
  r.richiesta = with_query_pair(std::move(r.richiesta), "aci", address_text);
  // Without an access key the header is left out altogether, not sent empty.
  if (access_key) r.richiesta = with_header(std::move(r.richiesta), "x-qv-accesso", to_hex(*access_key));
  co_return invio::record<protocol::KeyPackagesResponse>(co_await api_request(client, std::move(r)));
}

asio::awaitable<std::expected<protocol::ConfigurazioneIce, ErroreApi>> fetch_ice_configuration(
    NetClient& client, std::optional<GettoneIce> gettone) {
  // The last argument is skip_sign_guard: a request without a token skips the guard, one that
  // carries a token does not.
  auto r = invio::richiesta(client, HttpMethod::Get, "/v1/ice", !gettone);
  // The value is four parts joined by dots, the third being plain decimal seconds such as
  // 1700000000 and the fourth the signature in hex. With no token the header is absent.
  if (gettone) {
    // The service reads the ACI first and the signature last.
    r.richiesta = with_header(std::move(r.richiesta), "x-qv-ice",
                              fmt::format("{}.{}.{}.{}", gettone->aci.text(), gettone->device.text(),
                                          gettone->unix_seconds, to_hex(gettone->firma)));
  }
  co_return invio::record<protocol::ConfigurazioneIce>(co_await api_request(client, std::move(r)));
}

}  // namespace qv::trasporto
