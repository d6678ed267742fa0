#pragma once
// After a message has gone to a counterpart, a `sync` copy of it for each of our own other
// active devices, so that they show what this one sent.

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "invio/copie_ai_miei.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/messaggi/message_body.hpp"
#include "qv/protocol/uno_a_uno/envelope_sealing.hpp"

namespace qv::store {
class Store;
}

namespace qv::client {

struct Engine;

// The copies of one message, with what they need from the service and the store gathered.
struct CopieDelMessaggio {
  DestinazioniProprie destinazioni;
  protocol::MessageBody sync;
  std::string uid;
};

// Written inside the transaction of the first copy sealed, so that it commits with it.
using InsiemeAllaCopia = std::function<void(store::Store&)>;

// The body as our other devices get it: an attachment that may be seen only so many times
// goes without its key, so that they cannot open it.
protocol::MessageBody body_for_own_devices(const protocol::MessageBody& body);

// A `sync` body is never copied again. The address book goes first to devices that had no
// session; its failure does not stop the copy.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> copy_to_own_devices(
    Engine& engine, protocol::IdentityAddress counterpart, protocol::MessageBody body, std::string uid,
    std::optional<protocol::KtGossip> checkpoint, bool queued_send_marker = false);

// The targets, the openings and the address book to new devices, before the message goes out:
// none when there is nothing to copy.
[[nodiscard]] boost::asio::awaitable<std::expected<std::optional<CopieDelMessaggio>, ClientError>>
prepare_copies_to_own_devices(Engine& engine, protocol::IdentityAddress counterpart, protocol::MessageBody body,
                              std::string uid, bool queued_send_marker = false);

// Seals and queues each copy. `with_first_copy`, when given, is emptied once it has committed
// with a copy; left as it was when no copy was sealed.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> seal_copies_to_own_devices(
    Engine& engine, CopieDelMessaggio copie, std::optional<protocol::KtGossip> checkpoint,
    InsiemeAllaCopia* with_first_copy = nullptr);

}  // namespace qv::client
