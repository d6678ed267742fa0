#pragma once
// The recovery custodians: the reset key each one holds for the account, the errors that
// name a custodian, the record of current enrolments, and the enrolment and PIN evaluation of
// a re-entry that rotates the account key.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/fiducia/iscrizioni.hpp"
#include "qv/protocol/fiducia/rientro.hpp"

namespace qv::trasporto {
class NetClient;
}

namespace qv::client {

struct Engine;

struct ChiaveEd25519 {
  SecretKey32 seme;
  Key32 pubblica{};
};

ChiaveEd25519 ed25519_from_seed(const SecretKey32& seed);
// The custodian's own key, derived from the account key's seed.
ChiaveEd25519 custodian_key_pair(const SecretKey32& seed, std::uint8_t custode);

// A root key with its reset keys' public keys as hex, in custodian order.
struct RadiceConAzzeramenti {
  ChiaveEd25519 radice;
  std::vector<std::string> azzeramenti;
};
using SorgenteDiChiavi = std::variant<RadiceConAzzeramenti, ChiaveEd25519>;
ChiaveEd25519 custodian_signing_key(const SorgenteDiChiavi& sorgente, const protocol::BuonoCustode& buono);

ClientError custodian_error(std::uint8_t custode, ClientError e);

[[nodiscard]] std::expected<void, ClientError> set_iscrizioni_attuali(Engine& engine, const std::vector<protocol::Iscrizione>& nuove);

// 0: the service's own client for every custodian; 1: the configured one of that index.
[[nodiscard]] std::expected<trasporto::NetClient*, ClientError> custodian_client(Engine& engine, std::uint8_t assetto,
                                                                   std::uint8_t custode);

// Lower-cased, inner white space runs made one blank, the ends trimmed.
std::string normalise_pin(std::string_view pin);

// One enrolment per voucher, custodian 0 first; the first failure ends them.
[[nodiscard]] boost::asio::awaitable<std::expected<std::vector<protocol::Iscrizione>, ClientError>> enrol_at_custodians(
    Engine& engine, std::span<const protocol::BuonoCustode> buoni, std::uint8_t assetto,
    const SecretKey32& new_account_seed);
// The PIN key from the three custodians' evaluations.
[[nodiscard]] boost::asio::awaitable<std::expected<SecretKey32, ClientError>> evaluate_pin(
    Engine& engine, std::span<const protocol::BuonoCustode> buoni, std::uint8_t assetto,
    const SecretKey32& new_account_seed, std::span<const std::string> chiavi_custodi,
    const protocol::IdentityAddress& address, std::string_view pin);

// Each old enrolment under the custodian's key of the account key held before, then under that
// key itself; one that neither withdraws is logged, and the others are still tried.
[[nodiscard]] boost::asio::awaitable<void> withdraw_enrolments(Engine& engine,
                                                               std::span<const protocol::Iscrizione> vecchie,
                                                               const protocol::IdentityKeyPair& account_before);

}  // namespace qv::client
