#pragma once
// What a received commit or application message changes in the store, inside the caller's
// transaction: the MLS state first (by compare-and-swap, so that another process's change to
// the same groups turns into `Retry` before anything else is written), then the group record,
// then the message or the member's leave. The events are handed back, queued only once the
// transaction is committed.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "qv/client/errore/client_error.hpp"
#include "qv/client/eventi/eventi.hpp"
#include "gruppi/foglie.hpp"
#include "gruppi/mls/gruppo.hpp"
#include "gruppi/mls/ricezione.hpp"
#include "gruppi/stato_mls.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/gruppi/member_ref.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {
struct Engine;
}

namespace qv::client::gruppi {

struct ContenutoRicevuto {
  MlsParticipant& participant;
  std::string group_id;
  // After processing, with the reports the group layer attached for this message.
  mls::GroupHandle& group;
  // None for a commit.
  std::optional<mls::OpenedGroupMessage> application;
  std::vector<protocol::MemberRef> members_before;
  // A commit's: the check of its new leaves, and those leaves.
  LeafBatchOutcome leaf_checks;
  std::vector<protocol::MemberRef> new_leaves;
  std::vector<Uuid> non_confermate_before;
  // The authors the group layer named with a commit.
  std::vector<protocol::MemberRef> authors;
  bool sender_revoked = false;
  // Another device of this account sent it.
  bool own_device = false;
};

struct UsciteDelContenuto {
  std::vector<ClientEvent> events;
  // Members this device is the one to remove (a leave it was told of).
  std::optional<std::vector<protocol::MemberRef>> removal;
  // The «niente schermate» value this administering device puts back into the group's context,
  // with the rights it holds to, after a change by someone without the right to make it.
  std::optional<bool> niente_schermate;
  // The group image a received control took away, to drop once nothing refers to it.
  std::optional<protocol::AttachmentRef> replaced_image;
};

struct EsitoDelContenuto {
  enum class Tipo : std::uint8_t { Done, Retry };
  Tipo tipo = Tipo::Done;
  std::uint64_t epoch = 0;
  // Nothing follows: the sender is not to be heard.
  bool stop = false;

  bool operator==(const EsitoDelContenuto&) const = default;
};

// The caller holds the store mutex and has begun the transaction.
[[nodiscard]] std::expected<EsitoDelContenuto, ClientError> apply_group_content(Engine& engine, store::Store& store,
                                                                               ContenutoRicevuto& in,
                                                                               UsciteDelContenuto& out);

// Something to show: a text that is not only white space, an attachment or a poll.
bool group_body_has_content(const mls::GroupBody& body);

// The members before that the commit took away: not this device's label, not one who said it
// leaves, not a label still present, and not a leaf that only changed its label.
std::vector<protocol::MemberRef> removed_members(const std::vector<protocol::MemberRef>& before,
                                                 std::string_view own_label, const std::vector<std::string>& uscenti,
                                                 const std::vector<protocol::MemberRef>& current);

}  // namespace qv::client::gruppi
