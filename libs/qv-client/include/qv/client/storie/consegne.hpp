#pragma once
// Our stories on their way out, as the store holds them: the deliveries and withdrawal notices
// still owed, taken one device at a time, withdrawals first, and settled once sent; the one
// delivery run per engine; the withdrawals owed to a contact being blocked. The sending itself
// is the send's (`invio/storie.hpp`).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qv/client/errore/client_error.hpp"
#include "qv/client/storie/stato.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/messaggi/message_body.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {

struct Engine;

inline constexpr std::size_t kConsegnePerGiro = 100'000;

// One owed delivery, taken from the lists but still in them until it is finished.
struct StoryDelivery {
  protocol::MessageBody body;
  std::string id;
  std::string address;
  std::string device;
  protocol::IdentityPublic identity;
  bool withdrawal = false;
  protocol::IdentityAddress recipient;
};

struct NienteDaConsegnare {};
using ProssimaConsegna = std::variant<StoryDelivery, NienteDaConsegnare, ClientError>;

// One run per engine: false when one is under way, which then makes one more pass.
bool stories_run_begin(const Engine& engine);
// True when a start came in meanwhile: the caller runs once more.
bool stories_run_finish(const Engine& engine);
void stories_run_forget(const Engine& engine);

ProssimaConsegna next_story_delivery(Engine& engine);
bool story_delivery_still_due(Engine& engine, const StoryDelivery& delivery);
[[nodiscard]] std::expected<void, ClientError> finish_story_delivery(Engine& engine, const StoryDelivery& delivery,
                                                                     bool delivered);

// The contact's devices that its stored, verified device list says take stories, in list order.
// The caller holds the store lock.
std::vector<Uuid> story_capable_devices(store::Store& store, const protocol::IdentityAddress& address,
                                        const protocol::IdentityPublic& identity);

struct DestinatarioDellaStoria {
  protocol::IdentityAddress address;
  protocol::IdentityPublic identity;
  Uuid device;
};
// The audience entries equal to `filter` (all without one), each contact's capable devices.
std::vector<DestinatarioDellaStoria> story_delivery_targets(store::Store& store, const std::vector<std::string>& audience,
                                                           std::optional<std::string_view> filter);
void queue_story_withdrawals(store::Store& store, protocol::StoriaMia& storia, std::string_view peer);

// The ids of our live stories whose audience holds the peer, in order; none when the state does
// not read.
std::vector<std::string> live_stories_for(Engine& engine, std::string_view peer);
// For one of them: the peer's devices owe a withdrawal, the peer leaves the audience and its
// owed deliveries; the entry our other devices are to get of the story as it now stands.
[[nodiscard]] std::expected<protocol::VoceStoriaPropria, ClientError> withdraw_story_from(Engine& engine,
                                                                                       std::string_view id,
                                                                                       std::string_view peer);

}  // namespace qv::client
