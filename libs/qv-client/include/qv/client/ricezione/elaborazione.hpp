#pragma once
// What the opening of a delivery hands to the one-to-one processing inside its transaction, and
// what comes back: the events, the gossip of the log and the work for after the commit. The
// processing decrypts with the stored session, records the envelope and acts on the body by
// kind; tests put another behind `ElaborazioneUnoAUno` to fail where they choose.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qv/client/errore/client_error.hpp"
#include "qv/client/eventi/eventi.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/uno_a_uno/envelope.hpp"
#include "qv/protocol/uno_a_uno/envelope_sealing.hpp"
#include "qv/protocol/uno_a_uno/session.hpp"
#include "qv/store/base/store.hpp"
#include "qv/store/base/versione.hpp"

namespace qv::client {

struct Engine;

struct ImprontaDellaBusta {
  Digest32 digest{};
  // 64 lower-case hex digits.
  std::string text;
};

// The stored session of the sending device as the opening read it, and the store's version
// then; while the store reads that version, the processing takes the session from here.
struct SessioneGiaLetta {
  store::VersioneDelMagazzino versione;
  // None when the device has no stored session; the inner failure when it does not rebuild.
  std::optional<std::expected<protocol::OneToOneSession, ClientError>> sessione;
};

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
  // Set by the direct-delivery task for the deliveries a direct channel brought.
  bool via_diretta = false;
  // Computed once where the envelope came in.
  ImprontaDellaBusta impronta{};
  // At this version the digest was not among the envelopes seen.
  std::optional<store::VersioneDelMagazzino> non_vista_a{};
  // Dropped by the write step once the store has changed since.
  std::optional<SessioneGiaLetta> letta{};
};

struct GossipNotice {
  std::string sender_label;
  protocol::KtGossip gossip;
};

// The work a received message leaves for after the commit; its kinds belong to the processing.
struct FollowUpAction;

struct [[nodiscard]] ProcessOutcome {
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
  // session, saves it advanced, records the envelope's digest and acts on the body. On a
  // failure the caller rolls every write back, so that the envelope can be opened again.
  [[nodiscard]] virtual std::expected<ProcessOutcome, ClientError> process_one_to_one(Engine& engine, store::Store& store,
                                                                        const DeliveryContext& context,
                                                                        SideOutputs& side) = 0;
};

std::shared_ptr<ElaborazioneUnoAUno> one_to_one_processing();

// The name shown for a sender: its contact's username, else the placeholder of its address.
[[nodiscard]] std::expected<std::string, ClientError> sender_username(store::Store& store, const protocol::IdentityAddress& address);
// An empty label when the name cannot be read.
GossipNotice gossip_notice(store::Store& store, const protocol::IdentityAddress& sender, const protocol::KtGossip& gossip);
// The body names the user among its mentions, byte for byte.
bool mentions_me(const protocol::IdentityAddress& own, const protocol::MessageBody& body);

}  // namespace qv::client
