#pragma once
// After a message has gone to a counterpart, a `sync` copy of it for each of our own other
// active devices, so that they show what this one sent.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/client/stato_della_sessione.hpp"
#include "invio/copie_ai_miei.hpp"
#include "invio/per_dispositivo.hpp"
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
    std::optional<protocol::KtGossip> checkpoint);

// The targets, the openings and the address book to new devices, before the message goes out:
// none when there is nothing to copy.
[[nodiscard]] boost::asio::awaitable<std::expected<std::optional<CopieDelMessaggio>, ClientError>>
prepare_copies_to_own_devices(Engine& engine, protocol::IdentityAddress counterpart, protocol::MessageBody body,
                              std::string uid);

// The copies sealed with the message's own seals, before it goes out, so that one wait for the
// disk covers both: their frames are in the outbox, each at its index among the devices.
struct CopieAccanto {
  SigilliInsieme sigilli;
  std::vector<std::optional<VoceInUscita>> voci;
};

// The copies to seal beside the message: to each target but one with copies waiting for its
// chain, which the copy after the message puts behind them. None when no device is left.
[[nodiscard]] std::unique_ptr<CopieAccanto> copies_to_seal_beside(Engine& engine, const CopieDelMessaggio& copie);

// Once sealed: the devices done leave `copie` (a copy with no session is not made at all), and
// their frames come back, to be handed on once the message has gone. A device whose seal failed
// stays for the copy after the message, which tries it again, waits or queues it.
[[nodiscard]] std::vector<VoceInUscita> keep_copies_sealed_beside(CopieDelMessaggio& copie, CopieAccanto& accanto);
void hand_copies_sealed_beside(Engine& engine, std::vector<VoceInUscita> voci);
// The message went to none of its devices: the copies leave the outbox, unless a flush of the
// outbox has sent them meanwhile.
void take_back_copies_sealed_beside(Engine& engine, std::vector<VoceInUscita> voci);

// Seals and queues each copy. `with_first_copy`, when given, is emptied once it has committed
// with a copy; left as it was when no copy was sealed.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> seal_copies_to_own_devices(
    Engine& engine, CopieDelMessaggio copie, std::optional<protocol::KtGossip> checkpoint,
    InsiemeAllaCopia* with_first_copy = nullptr);

}  // namespace qv::client
