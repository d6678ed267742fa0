#pragma once
// What the opening of a delivery hands to the one-to-one processing inside its transaction, and
// what comes back: the events, the gossip of the log and the work for after the commit. The
// processing itself lives behind `ElaborazioneUnoAUno`; until it exists nothing is decrypted or
// written, so that a delivery opened meanwhile stays with the service instead of being lost.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qv/client/errore/client_error.hpp"
#include "qv/client/eventi/eventi.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/records/envelope.hpp"
#include "qv/protocol/uno_a_uno/envelope_seal.hpp"
#include "qv/protocol/uno_a_uno/session.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {

struct Engine;

struct DeliveryContext {
  protocol::IdentityAddress sender;
  protocol::Envelope envelope;
  protocol::IdentityAddress own_address;
  std::vector<std::string> recipient_labels;
  Uuid sender_device;
  std::uint64_t corrected_at_ms = 0;
  std::uint64_t at_ms = 0;
  std::int64_t clock_offset_ms = 0;
  bool replaced = false;
};

struct GossipNotice {
  std::string sender_label;
  protocol::KtGossip gossip;
};

// The work a received message leaves for after the commit; its kinds belong to the processing.
struct FollowUpAction;

struct ProcessOutcome {
  std::vector<ClientEvent> events;
  std::optional<GossipNotice> gossip;
  std::shared_ptr<const FollowUpAction> follow_up;
};

// Written by the processing into places the caller zeroes.
struct SideOutputs {
  bool profile_updated = false;
  // 0 nothing, 1 a sibling's profile with our name, 2 with another name, 3 a sibling lags behind.
  std::uint8_t own_name_state = 0;
  bool own_photo_changed = false;
  std::optional<protocol::TestaNelMessaggio> chain_head;
  std::optional<Uuid> passa_dal_server_reply;
};

class ElaborazioneUnoAUno {
 public:
  virtual ~ElaborazioneUnoAUno() = default;
  // Runs with the store mutex held inside the opening's transaction: decrypts with the stored
  // session, saves it advanced, records the envelope's digest and acts on the body. None when
  // nothing was processed; every write is then rolled back with the transaction.
  virtual std::expected<std::optional<ProcessOutcome>, ClientError> process_one_to_one(Engine& engine,
                                                                                       store::Store& store,
                                                                                       const DeliveryContext& context,
                                                                                       SideOutputs& side) = 0;
};

// No processing yet: every opened delivery answers none and stays with the service.
std::shared_ptr<ElaborazioneUnoAUno> no_one_to_one_processing_yet();

}  // namespace qv::client
