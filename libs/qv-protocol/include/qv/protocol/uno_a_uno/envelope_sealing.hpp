#pragma once
// Sealing a message body into the envelope for one device of a peer, and opening it there.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "qv/crypto/random.hpp"
#include "qv/protocol/comune/error.hpp"
#include "qv/protocol/messaggi/message_body.hpp"
#include "qv/protocol/messaggi/profilo.hpp"
#include "qv/protocol/uno_a_uno/envelope.hpp"
#include "qv/protocol/uno_a_uno/sealed.hpp"
#include "qv/protocol/uno_a_uno/session.hpp"

namespace qv::protocol {

// The transparency log's size and root as a peer last saw them.
struct KtGossip {
  std::uint64_t size = 0;
  std::string root;

  bool operator==(const KtGossip&) const = default;
};

// A body is refused before anything is encrypted; only the ratchet's sending chain moves.
[[nodiscard]] std::expected<Envelope, ProtocolError> seal_envelope(OneToOneSession& session, const MessageBody& body,
                                                     std::string_view message_id, const std::optional<KtGossip>& gossip,
                                                     std::uint64_t sent_at_ms, RandomSource& rng = system_random());

struct OpenedMessage : DatiALato {
  MessageBody body;
  std::string id;
  std::optional<KtGossip> gossip;
  // The profile's name is its display form cut short, here or by the sender when it was set.
  bool nome_tagliato = false;
};

struct OpenedFallback {
  std::string text;
  std::uint64_t capability = 0;
};

using OpenedEnvelope = std::variant<OpenedMessage, OpenedFallback>;

// `ceiling` is what this client can show; more becomes a fallback text. An envelope bound to
// another policy or realm than the session, or above the session's ceiling, is refused
// before anything is decrypted.
[[nodiscard]] std::expected<OpenedEnvelope, ProtocolError> open_envelope(OneToOneSession& session, RandomSource& rng,
                                                           const Envelope& envelope, std::uint64_t ceiling);

}  // namespace qv::protocol

namespace qv::protocol::json {

template <>
struct Record<KtGossip> {
  static constexpr std::string_view expecting = "struct KtGossip";
  static constexpr auto fields = Fields{
      field("size", &KtGossip::size),
      field("root", &KtGossip::root),
  };
};

}  // namespace qv::protocol::json
