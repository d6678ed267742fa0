#pragma once
// A contact who re-entered their account comes back with a new account key; their signed
// device list carries the proof. The new key replaces the old one only when the contact's
// account chain or the key directory's checks confirm it: a list is public data, and the
// service alone could have written one.

#include <expected>
#include <memory>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "qv/client/contatti.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/messaggi/contact.hpp"

namespace qv::client {

struct Engine;

inline constexpr std::string_view kChiaveRimessa = "rubrica: rimessa la chiave dell'account di un contatto rientrato";
inline constexpr std::string_view kChiaveNonConfermata =
    "rubrica: nuova chiave dell'account di un contatto non confermata, si tiene la vecchia";

// The new account identity that the list proves, or none.
std::optional<protocol::IdentityPublic> reentered_account_key(const protocol::IdentityPublic& old,
                                                              const protocol::SignedDeviceList& list);
// None when there is no contact for the address.
[[nodiscard]] boost::asio::awaitable<std::expected<std::optional<protocol::Contact>, ClientError>>
refresh_reentered_contact(Engine& engine, protocol::IdentityAddress address);

}  // namespace qv::client
