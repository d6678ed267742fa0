/*
 * Fetches the policy for one realm with a GET, naming the realm in the query, and reads the reply
 * as a Memorizzata record. The sign guard is not skipped.
 */
#include "qv/trasporto/api/policy.hpp"

#include "api/invio.hpp"
#include "qv/protocol/fiducia/tenant_policy.hpp"

namespace qv::trasporto {

boost::asio::awaitable<std::expected<protocol::Memorizzata, ErroreApi>> fetch_tenant_policy(NetClient& client,
                                                                                          std::string realm_text) {
  auto r = invio::richiesta(client, HttpMethod::Get, "/v1/policy", false);
  r.richiesta = with_query_pair(std::move(r.richiesta), "realm", realm_text);
  co_return invio::record<protocol::Memorizzata>(co_await api_request(client, std::move(r)));
}

}  // namespace qv::trasporto
