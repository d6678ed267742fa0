#pragma once
// Our account key around this device: the account's public identity even on a device that
// does not hold the key, what signing with the account key needs on the device that does, and
// the confirmation of a contact's safety number.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"
#include "qv/store/account/identita.hpp"

namespace qv::client {

struct Engine;

// What the store tells of our account's public identity; never fails, a failed read is none.
std::optional<protocol::IdentityPublic> resolve_own_account_key(Engine& engine, const store::Identity& own_identity);

// From the store when it tells, else from our signed list, and then recorded for next time.
[[nodiscard]] boost::asio::awaitable<std::expected<protocol::IdentityPublic, ClientError>> own_account_identity(
    Engine& engine, store::Identity own_identity);

struct DeviceSigner {
  store::Identity identity;
  protocol::IdentityKeyPair account;
  Uuid device;
};

// None on a device that does not hold the account's private key.
[[nodiscard]] std::expected<std::optional<DeviceSigner>, ClientError> load_device_signer(Engine& engine);

// True when the number matches, white space aside, and the contact is now verified; a wrong
// number changes nothing.
[[nodiscard]] std::expected<bool, ClientError> confirm_safety_number(Engine& engine, const protocol::IdentityAddress& own_address,
                                                       const protocol::IdentityPublic& own_account_key,
                                                       std::string_view contact_address, std::string_view number);

}  // namespace qv::client
