#pragma once
// First contact and access keys: dictated invitations, the state of an invitation, the
// access-key digest, and the registration and revocation of access invitations.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "qv/crypto/secret.hpp"
#include "qv/protocol/servizio/richieste_api.hpp"
#include "qv/protocol/servizio/uso_invito.hpp"
#include "qv/trasporto/api/net_client.hpp"

namespace qv::trasporto {

[[nodiscard]] boost::asio::awaitable<std::expected<protocol::ValutaCodiceResponse, ErroreApi>> evaluate_dictated_point(
    NetClient& client, std::string punto);

[[nodiscard]] boost::asio::awaitable<std::expected<void, ErroreApi>> post_dictated_invite(
    NetClient& client, std::string id, std::string busta, protocol::IdentityAddress address,
    const SecretKey32& signing_key, std::uint64_t finestra_ms);

[[nodiscard]] boost::asio::awaitable<std::expected<protocol::StatoInvitoResponse, ErroreApi>> invite_access_status(
    NetClient& client, std::string digest, protocol::IdentityAddress address, const SecretKey32& signing_key);

// A 409 carries the counter in force after "contatore in vigore:". A re-entry's own publication
// passes the signing guard.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ErroreApi>> publish_access(
    NetClient& client, const protocol::AccessPublication& publication, bool skip_sign_guard = false);

struct InvitoDiAccesso {
  std::string digest;
  std::optional<std::string> etichetta;
  std::optional<std::uint64_t> scade_ms;
  protocol::InvitoSpecie specie = protocol::InvitoSpecie::Contatto;
  std::optional<std::uint32_t> usi_massimi;
};

[[nodiscard]] boost::asio::awaitable<std::expected<void, ErroreApi>> register_access_invite(
    NetClient& client, InvitoDiAccesso invito, protocol::IdentityAddress address, const SecretKey32& signing_key);
[[nodiscard]] boost::asio::awaitable<std::expected<void, ErroreApi>> revoke_access_invite(
    NetClient& client, std::string digest, protocol::IdentityAddress address, const SecretKey32& signing_key);

// One use of an invite: digest is the lower-case hex SHA-256 of its access key.
[[nodiscard]] boost::asio::awaitable<std::expected<protocol::UsaInvitoResponse, ErroreApi>> use_access_invite(
    NetClient& client, protocol::IdentityAddress address, std::string digest);

}  // namespace qv::trasporto
