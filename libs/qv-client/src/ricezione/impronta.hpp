#pragma once
// An envelope is known by the digest of its ratchet message alone, so the same message brought
// by the service, a resend or a direct channel is one envelope. It is computed and tested once
// where the envelope comes in; the write step tests it again inside the delivery's transaction
// only when the store changed since, and runs the one-to-one processing there.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ricezione/elaborazione.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/store/account/identita.hpp"

namespace qv::client {

ImprontaDellaBusta envelope_digest(const protocol::RatchetMessage& message);

// What a delivery committed of its sending device's session and of the sender's contact, with the
// store's version at the commit: while the store reads that version, both stand as stored, and
// so do our identity and the clock's offset as the delivery read them (no delivery writes those).
struct SessioneViva {
  protocol::IdentityAddress peer;
  Uuid device;
  store::VersioneDelMagazzino versione;
  SessioneScritta scritta;
  std::optional<std::uint8_t> file_diretti_segnato;
  // Set by the opening once the commit is done.
  std::shared_ptr<const store::Identity> own{};
  std::int64_t clock_offset = 0;
};

// What the work after the commit acts on.
struct OpenedContent {
  std::optional<protocol::TestaNelMessaggio> chain_head;
  std::vector<ClientEvent> events;
  std::optional<GossipNotice> gossip;
  std::shared_ptr<const FollowUpAction> follow_up;
  bool announce_own_name = false;
  std::optional<Uuid> passa_dal_server_reply;
  // The orphan queue held entries as the delivery committed: the check after it has work. Read
  // inside the transaction, where it costs a lookup and not a read transaction of its own.
  bool orfani_in_coda = false;
};

// With the store mutex held, inside the caller's BEGIN IMMEDIATE transaction; the caller rolls
// back on a failure. What the context read earlier is taken while the store is unchanged since,
// and dropped otherwise. What the transaction leaves of the sending device's session and of the
// contact goes to `viva`, unless the processing could not tell: it is kept out of the answer,
// which each layer of the transaction moves and the work after the commit holds in its frame.
[[nodiscard]] std::expected<OpenedContent, ClientError> busta_vista_step(Engine& engine, store::Store& store,
                                                           DeliveryContext& context,
                                                           std::optional<SessioneViva>& viva);

}  // namespace qv::client
