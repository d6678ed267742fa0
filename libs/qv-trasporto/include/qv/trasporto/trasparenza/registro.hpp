#pragma once
// How far the client trusts the transparency log: a served tree must extend the last one it
// verified, and enough known auditors must have signed, recently, a view the served tree agrees
// with. Also the requests that fetch an account's history from the log.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "qv/protocol/fiducia/kt_risposte.hpp"
#include "qv/protocol/servizio/richieste_api.hpp"
#include "qv/trasporto/api/net_client.hpp"

namespace qv::trasporto {

// A root as 64 hex digits.
[[nodiscard]] std::expected<Digest32, ErroreApi> parse_kt_root_hex(std::string_view testo);

// GET of a consistency path the caller gives ("/v1/kt/consistency?old_size=...").
[[nodiscard]] boost::asio::awaitable<std::expected<protocol::KtConsistencyResponse, ErroreApi>> fetch_kt_consistency(
    NetClient& client, std::string path, bool skip_sign_guard);
[[nodiscard]] boost::asio::awaitable<std::expected<protocol::KtConsistencyResponse, ErroreApi>> fetch_consistency_proof(
    NetClient& client, std::uint64_t old_size, std::uint64_t new_size);

// old_size must not be above new_size.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ErroreApi>> check_log_consistency(
    NetClient& client, const Digest32& old_root, const Digest32& new_root, std::uint64_t old_size,
    std::uint64_t new_size);

// The number of entries that at least `required` of the given auditors have freshly attested.
[[nodiscard]] boost::asio::awaitable<std::expected<std::uint64_t, ErroreApi>> attested_log_size(
    NetClient& client, std::span<const Key32> auditor_keys, std::uint64_t required, std::uint64_t served_size,
    std::string served_root);

// The heads the auditors last signed, as served; nothing is checked.
[[nodiscard]] boost::asio::awaitable<std::expected<protocol::SthResponse, ErroreApi>> fetch_signed_tree_heads(
    NetClient& client);

// An entry past what the auditors attest: `rete`, so that the caller tries again later.
ErroreApi unattested_entry(std::uint64_t index, std::uint64_t attested);

// aci: the account's UUID as 36-character text.
[[nodiscard]] boost::asio::awaitable<std::expected<protocol::KtHistoryResponse, ErroreApi>> fetch_kt_history(
    NetClient& client, std::string aci);
[[nodiscard]] boost::asio::awaitable<std::expected<protocol::KtHistoryResponse, ErroreApi>> fetch_kt_history_as_user(
    NetClient& client, std::string username);

}  // namespace qv::trasporto
