#pragma once
// The receiving step of the session: a delivery frame taken in, and how it went for the frame
// handler (acknowledged, reported, or left with the service).

#include <cstdint>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/client/gruppi/riferimento_al_gruppo.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/servizio/frames.hpp"

namespace qv::client {

struct Engine;

// How the receiving side took one delivery.
struct [[nodiscard]] EsitoDellaConsegna {
  enum class Tipo : std::uint8_t {
    Aperta,
    Fallita,
    // Not looked at: it stays with the service, which delivers it again.
    Lasciata,
  };
  Tipo tipo = Tipo::Lasciata;
  std::optional<ClientError> errore{};
  // The sender's address text and the name shown for it, once a session has authenticated it.
  std::optional<std::string> chi{};
  std::optional<std::string> etichetta{};
  // The next message to that device carries the keys that rebuild the conversation.
  bool prossimo_ripara = false;
  // The sender was asked to rebuild a conversation this device had cleared.
  bool riparata = false;
  // The failed envelope was one of this group's: the group layer holds it back or cannot read it,
  // and the user is told nothing of it.
  std::optional<gruppi::GroupRef> gruppo{};
};

// Whether the next message to the device carries the keys that rebuild the conversation: so with
// no session or one that does not read, not with one that does not rebuild.
bool next_message_repairs(Engine& engine, const protocol::IdentityAddress& peer, const Uuid& device);

[[nodiscard]] boost::asio::awaitable<EsitoDellaConsegna> take_delivery(Engine& engine,
                                                                       const protocol::ServerFrame::Deliver& frame);
// A group message inside goes to the group layer, which applies it or holds it back.
[[nodiscard]] boost::asio::awaitable<EsitoDellaConsegna> take_sealed_delivery(
    Engine& engine, const protocol::ServerFrame::SealedDeliver& frame);

}  // namespace qv::client
