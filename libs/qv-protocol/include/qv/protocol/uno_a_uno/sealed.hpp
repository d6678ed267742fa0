#pragma once
// Sealed sending: the sealed envelope that hides the sender, the request that posts it to
// the service for one recipient device, and the content sealed inside it.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/uno_a_uno/envelope.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"

namespace qv::protocol {

struct SealedEnvelope {
  Key32 ephemeral{};
  Bytes ciphertext;

  bool operator==(const SealedEnvelope&) const = default;
};

struct SealedSendRequest {
  IdentityAddress to;
  Uuid to_device;
  std::string access_key;
  SealedEnvelope sealed;
  bool urgente = false;
  // Wakes the recipient unless told otherwise, also for requests stored without the flag.
  bool sveglia = true;

  bool operator==(const SealedSendRequest&) const = default;
};

enum class GroupMessageKind : std::uint8_t { Commit, Application, Welcome };

// One group message for one member device.
struct Gruppo {
  std::string group_id;
  GroupMessageKind kind = GroupMessageKind::Commit;
  // The group message as the group layer writes it.
  std::string payload;
  // "0" characters that pad the sealed text to its bucket; readers pass over it.
  std::string riempimento;

  bool operator==(const Gruppo&) const = default;
};

// One one-to-one envelope, with the initial message when it opens a session.
struct Interno {
  std::optional<InitialMessage> initial;
  Envelope envelope;

  bool operator==(const Interno&) const = default;
};

// Told apart by their members; a group message is tried first.
using Sigillato = std::variant<Gruppo, Interno>;

struct SealedContent {
  IdentityAddress sender;
  Uuid sender_device;
  IdentityPublic sender_identity;
  Sigillato inner;

  bool operator==(const SealedContent&) const = default;
};

// The head of the sender's account chain, as a message payload carries it.
struct TestaNelMessaggio {
  std::uint64_t numero = 0;
  Digest32 hash{};

  bool operator==(const TestaNelMessaggio&) const = default;
};

}  // namespace qv::protocol
