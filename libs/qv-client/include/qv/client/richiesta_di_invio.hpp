#pragma once
// A send as any area hands it to the one-to-one send entry, and the door through which the
// areas below the send hand it over; tests put a recorder in the door's place to see what
// would leave without a service.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/messaggi/allegato.hpp"
#include "qv/protocol/messaggi/message_body.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"

namespace qv::client {

struct Engine;

struct SendTarget {
  // A normalised username, matched against the contacts' usernames.
  struct ByName {
    std::string username;
  };
  struct ByAddress {
    protocol::IdentityAddress address;
  };
  // The account chain is checked for the identity the caller expects before its devices are used.
  struct ByCheckedAddress {
    protocol::IdentityAddress address;
    protocol::IdentityPublic identity;
  };
  std::variant<ByName, ByAddress, ByCheckedAddress> value;
};

// Honoured by signal kinds only.
struct DeviceSelector {
  enum class Quali : std::uint8_t { Tutti, Solo, TranneUno };
  Quali quali = Quali::Tutti;
  Uuid device{};
};

struct SendRequest {
  SendTarget target;
  protocol::MessageBody body;
  std::optional<protocol::AttachmentRef> attachment{};
  // An existing outgoing row sent again: its riga and uid.
  std::optional<std::pair<std::int64_t, std::string>> row{};
  // A new row to a contact is written queued and left to the send worker: the send answers
  // once the row is committed, before anything goes to the network.
  bool queue_only = false;
  DeviceSelector selector{};
};

class PortaDiInvio {
 public:
  virtual ~PortaDiInvio() = default;
  [[nodiscard]] virtual boost::asio::awaitable<std::expected<std::string, ClientError>> send(Engine& engine,
                                                                                             SendRequest request) = 0;
};

}  // namespace qv::client
