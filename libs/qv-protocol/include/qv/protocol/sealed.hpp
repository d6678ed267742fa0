#pragma once
// Sealed sending: the sealed envelope that hides the sender, and the request that posts it
// to the service for one recipient device.

#include <string>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/address.hpp"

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

}  // namespace qv::protocol
