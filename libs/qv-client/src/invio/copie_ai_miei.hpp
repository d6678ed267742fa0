#pragma once
// One body to every other active device of our own account, each copy encrypted
// on its own session with that device and handed to delivery. Devices that have no session
// yet are first resolved under our own username, this device left out.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/client/invio.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/messaggi/message_body.hpp"
#include "qv/protocol/uno_a_uno/envelope.hpp"
#include "qv/store/account/identita.hpp"

namespace qv::client {

struct Engine;

// Our list from the service; when the service cannot be reached or answers 502 to 504, the
// copy kept in memory, its signature checked again.
[[nodiscard]] boost::asio::awaitable<std::expected<protocol::SignedDeviceList, ClientError>> device_list_or_cached(
    Engine& engine, const store::Identity& own, std::string username);

// Our identity, this device's id and our normalised username.
struct NoiStessi {
  std::shared_ptr<const store::Identity> own;
  Uuid this_device;
  std::string username;
};
[[nodiscard]] std::expected<NoiStessi, ClientError> load_ourselves(Engine& engine);

// Where a copy to our own devices goes: the active devices of our list but this one (or only
// `target`), in list order; those that had no session, and the opening messages of the
// sessions opened for them now.
struct DestinazioniProprie {
  NoiStessi noi;
  std::vector<Uuid> targets;
  std::vector<Uuid> new_devices;
  std::map<Uuid, protocol::InitialMessage> initial;
};

[[nodiscard]] boost::asio::awaitable<std::expected<DestinazioniProprie, ClientError>> own_targets_from_list(
    Engine& engine, NoiStessi noi, const protocol::SignedDeviceList& list, std::optional<Uuid> target);
// On `device_list_or_cached`.
[[nodiscard]] boost::asio::awaitable<std::expected<DestinazioniProprie, ClientError>> own_copy_targets(
    Engine& engine, std::optional<Uuid> target);

// The encryption for one device, waiting (at most 25 s) for a session with it that the
// receiving side is adopting now. None: the device has no session.
[[nodiscard]] boost::asio::awaitable<std::expected<std::optional<protocol::Envelope>, ClientError>> envelope_for_device(
    Engine& engine, protocol::IdentityAddress recipient, const protocol::MessageBody& body, Uuid device,
    std::string fan_out_id);

// Adds the opening messages that unanswered sessions send again, then serves the targets one
// after another under one fan-out id; the ids of those whose copy was handed to delivery.
[[nodiscard]] boost::asio::awaitable<std::expected<std::vector<Uuid>, ClientError>> deliver_to_own_targets(
    Engine& engine, DestinazioniProprie destinazioni, const protocol::MessageBody& body);

}  // namespace qv::client
