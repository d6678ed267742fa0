#pragma once
// The address book for our own devices that this device has no session with yet (a PC or
// phone linked a moment ago): the state of every conversation with a contact, and every
// severed counterpart, as "stato_conversazione" bodies, so that the new device starts where
// this one is.

#include <cstdint>
#include <expected>
#include <map>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/client/invio.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/messaggi/contact.hpp"
#include "qv/protocol/messaggi/message_body.hpp"
#include "qv/protocol/uno_a_uno/envelope.hpp"
#include "qv/store/contatti/impostazioni_conversazione.hpp"
#include "qv/store/contatti/recisi.hpp"

namespace qv::client {

struct Engine;

protocol::MessageBody::StatoConversazione address_book_entry(const protocol::Contact& contact,
                                                             const store::NienteSchermate& schermate);
protocol::MessageBody::StatoConversazione address_book_entry(const store::Reciso& severed);

// `initial`: the opening message of each new device's session, carried by every frame to it.
// How many contacts were offered to every new device; a device that cannot be encrypted for
// is given up for the rest of the run.
[[nodiscard]] boost::asio::awaitable<std::expected<std::uint64_t, ClientError>> address_book_to_new_devices(
    Engine& engine, protocol::IdentityAddress own, std::vector<Uuid> new_devices,
    std::map<Uuid, protocol::InitialMessage> initial);

}  // namespace qv::client
