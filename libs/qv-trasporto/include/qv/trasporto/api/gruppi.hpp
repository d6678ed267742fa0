#pragma once
// A group's delivery token, the claim of a group's next epoch and the comparisons with what the
// service registered, the claim of a member's key packages, and the ICE servers of calls.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "qv/protocol/gruppi/transizione.hpp"
#include "qv/protocol/servizio/richieste_api.hpp"
#include "qv/trasporto/api/net_client.hpp"

namespace qv::trasporto {

// The reply's digest.
[[nodiscard]] boost::asio::awaitable<std::expected<std::string, ErroreApi>> register_group_token(NetClient& client,
                                                                                                 std::string group_id,
                                                                                                 std::uint64_t epoch,
                                                                                                 std::string token);

// Every attempt for one claim carries the same idempotency key.
[[nodiscard]] boost::asio::awaitable<std::expected<protocol::GroupEpochResponse, ErroreApi>> claim_group_epoch(
    NetClient& client, protocol::GroupEpochRequest request, std::string idempotency_key);
[[nodiscard]] boost::asio::awaitable<std::expected<protocol::GroupCommitConfrontoResponse, ErroreApi>>
compare_group_commit(NetClient& client, protocol::GroupCommitConfrontoRequest request);
[[nodiscard]] boost::asio::awaitable<std::expected<protocol::GroupTokenConfrontoResponse, ErroreApi>>
compare_group_token(NetClient& client, protocol::GroupTokenConfrontoRequest request);

[[nodiscard]] boost::asio::awaitable<std::expected<protocol::KeyPackagesResponse, ErroreApi>> claim_key_packages(
    NetClient& client, std::string address_text, std::optional<Key32> access_key);

// Made by the caller: the signature over the account, the device and the time.
struct GettoneIce {
  Sig64 firma{};
  Uuid aci;
  Uuid device;
  std::uint64_t unix_seconds = 0;
};

[[nodiscard]] boost::asio::awaitable<std::expected<protocol::ConfigurazioneIce, ErroreApi>> fetch_ice_configuration(
    NetClient& client, std::optional<GettoneIce> gettone);

}  // namespace qv::trasporto
