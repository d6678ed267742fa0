#pragma once
// What the one-to-one processing does with a decrypted message once its sender has passed the
// gates: the body by kind, and the stored-message path of the kinds that are conversation rows.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "qv/client/errore/client_error.hpp"
#include "ricezione/elaborazione.hpp"
#include "qv/protocol/messaggi/message_body.hpp"
#include "qv/protocol/uno_a_uno/envelope_sealing.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client::ricezione {

// The sender's contact as the processing read it, and the connection's count of changes then:
// while nothing was written since, it is the stored one and is not read again.
struct ContattoLetto {
  std::optional<protocol::Contact> contatto;
  std::int64_t changes = 0;
};

struct Ricevuto {
  Engine& engine;
  store::Store& store;
  const DeliveryContext& context;
  // The payload's message id; empty when the payload only gave a fallback text.
  std::string_view uid;
  const std::optional<protocol::KtGossip>& gossip;
  // The sending device's previous session opened the message and stays as its session.
  bool previous_kept = false;
  std::uint64_t now_ms = 0;
  const ContattoLetto& mittente;

  bool from_sibling() const { return context.sender == context.own_address; }
  // Success with no event and no follow-up, the log's gossip kept.
  ProcessOutcome dropped() const;
  ProcessOutcome with_event(ClientEvent event) const;
  ProcessOutcome with_action(FollowUpAction action) const;
};

// The sender's contact as stored now.
[[nodiscard]] std::expected<std::optional<protocol::Contact>, ClientError> sender_contact(const Ricevuto& r);

[[nodiscard]] std::expected<ProcessOutcome, ClientError> act_on_body(const Ricevuto& r, const protocol::MessageBody& body);

// A text, attachment, location, contact card or sticker, possibly forwarded or from an agent.
[[nodiscard]] std::expected<ProcessOutcome, ClientError> store_received_message(const Ricevuto& r, const protocol::MessageBody& body);

}  // namespace qv::client::ricezione
