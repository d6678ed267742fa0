#pragma once
// What a decrypted message carries beside its body: the sender's profile, our account's signed
// device list between our own devices, the sender's access key, its proximity key and
// direct-file capability, the relay setting of another of our devices and the sender's chain
// head. Keeps our devices agreeing on the device list, profile, display name and relay setting,
// and each contact's profile current.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "qv/client/errore/client_error.hpp"
#include "ricezione/elaborazione.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/messaggi/profilo.hpp"
#include "qv/protocol/uno_a_uno/envelope_sealing.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {

struct Engine;

// After the sender gates, before the body is acted on, with the store held inside the
// delivery's transaction; fills the profile, own-name, own-photo, chain-head and relay-reply
// outputs. A store failure fails the delivery.
[[nodiscard]] std::expected<void, ClientError> take_payload_side_data(Engine& engine, store::Store& store,
                                                        const DeliveryContext& context,
                                                        const protocol::OpenedMessage& payload, SideOutputs& side);

// True when the list, signed by our account and newer than the stored one, was stored.
[[nodiscard]] std::expected<bool, ClientError> adopt_sibling_device_list(store::Store& store, const protocol::IdentityAddress& own,
                                                           std::string_view text);
std::optional<protocol::SignedDeviceList> parse_stored_device_list(ByteView bytes);
// 0 not adopted, 1 adopted with the same display name, 2 with another one.
[[nodiscard]] std::expected<std::uint8_t, ClientError> apply_sibling_profile(store::Store& store, const protocol::Profilo& profilo,
                                                               const Uuid& sibling_device);

}  // namespace qv::client
