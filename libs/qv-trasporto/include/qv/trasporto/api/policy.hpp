#pragma once
// The current signed policy of a tenant realm, with the tenant key it came with, as the
// service serves it; whether it may be trusted is the caller's to judge.

#include <expected>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "qv/protocol/fiducia/tenant_policy.hpp"
#include "qv/trasporto/api/net_client.hpp"

namespace qv::trasporto {

// realm_text: "realm:" and the tenant's UUID.
[[nodiscard]] boost::asio::awaitable<std::expected<protocol::Memorizzata, ErroreApi>> fetch_tenant_policy(
    NetClient& client, std::string realm_text);

}  // namespace qv::trasporto
