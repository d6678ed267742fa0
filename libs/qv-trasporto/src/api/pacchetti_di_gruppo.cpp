/*
 * Publishes this side's key packages and fetches those of others, looked up by username or by ACI.
 * Both lookups use the same path and differ only in where the identifier travels; with_access_key
 * then adds the optional access header.
 */
#include "qv/trasporto/api/pacchetti_di_gruppo.hpp"

#include "api/invio.hpp"
#include "qv/crypto/hex.hpp"

namespace qv::trasporto {

namespace asio = boost::asio;

asio::awaitable<std::expected<std::uint64_t, ErroreApi>> publish_key_packages(
    NetClient& client, const protocol::PublishKeyPackagesRequest& request) {
  auto risposta = invio::record<protocol::PublishKeyPackagesResponse>(co_await api_request(
      client, invio::post_json(client, "/v1/groups/keypackages", protocol::json::to_json(request), false)));
  if (!risposta) co_return std::unexpected(std::move(risposta).error());
  // Only the remaining count is passed on from the reply.
  co_return risposta->remaining;
}

namespace {

constexpr std::string_view kTutti = "/v1/groups/keypackages/-/tutti";

// Takes the request by value and returns it, so it can wrap the argument of api_request directly.
// Without a key the request comes back unchanged.
ApiRequest with_access_key(ApiRequest r, const std::optional<Key32>& access_key) {
  if (access_key) r.richiesta = with_header(std::move(r.richiesta), "x-qv-accesso", to_hex(*access_key));
  return r;
}

}  // namespace

asio::awaitable<std::expected<protocol::KeyPackagesResponse, ErroreApi>> fetch_key_packages_by_username(
    NetClient& client, std::string username, std::optional<Key32> access_key) {
  auto r = invio::richiesta(client, HttpMethod::Get, kTutti, true);
  // The username goes in a header and so stays out of the URL, while the ACI lookup below uses a
  // query pair.
  r.richiesta = with_header(std::move(r.richiesta), "x-qv-utente", std::move(username));
  co_return invio::record<protocol::KeyPackagesResponse>(
      co_await api_request(client, with_access_key(std::move(r), access_key)));
}

asio::awaitable<std::expected<protocol::KeyPackagesResponse, ErroreApi>> fetch_key_packages_by_aci(
    NetClient& client, Uuid aci, std::optional<Key32> access_key) {
  auto r = invio::richiesta(client, HttpMethod::Get, kTutti, true);
  r.richiesta = with_query_pair(std::move(r.richiesta), "aci", aci.text());
  co_return invio::record<protocol::KeyPackagesResponse>(
      co_await api_request(client, with_access_key(std::move(r), access_key)));
}

}  // namespace qv::trasporto
