#pragma once
// The road of every change this device commits to a group: recorded as a transition, claimed
// at the service, which lands it here, then its commit and Welcome delivered. The caller holds
// the group operations lock and has already driven the group's earlier transitions.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "gruppi/consegna_della_transizione.hpp"
#include "gruppi/mls/gruppo.hpp"
#include "gruppi/rivendicazione.hpp"
#include "gruppi/scheda_del_gruppo.hpp"
#include "gruppi/stato_mls.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"

namespace qv::client::gruppi {

struct FallimentoDelCambio {
  // Where the road stopped: before the record nothing of the change is stored.
  enum class Passo : std::uint8_t { Registrazione, Rivendicazione, Consegna };
  Passo passo;
  ClientError errore;
};

// `group` is already at the new epoch and saved in the participant's storage.
[[nodiscard]] boost::asio::awaitable<std::expected<EsitoConsegne, FallimentoDelCambio>> commit_through_transitions(
    Engine& engine, MlsParticipant& participant, const mls::GroupHandle& group, NuovaTransizione change);

// Makes the commit on the group as loaded, which moves to the new epoch in memory, and sets the
// local follow-up the change records (a renewal's unless set).
using FaiCommit =
    std::function<std::expected<Bytes, ClientError>(mls::GroupHandle&, MlsParticipant&, protocol::DopoLocale&)>;

struct GruppoCambiato {
  std::unique_ptr<MlsParticipant> participant;
  mls::GroupHandle group;
};

// The whole road for a commit with no Welcome: the group's earlier transitions driven, the
// group opened, the commit made, then recorded, claimed and delivered to every member before
// it, and the devices it missed reported as `what`.
[[nodiscard]] boost::asio::awaitable<std::expected<GruppoCambiato, ClientError>> commit_group_change(
    Engine& engine, std::string group_id, FaiCommit make, UndeliveredKind report, std::string what);

struct GruppoPronto {
  std::unique_ptr<MlsParticipant> participant;
  GruppoAperto opened;
};

// Where every change of a group this device makes starts: the group's earlier transitions
// driven, this device's participant opened, the group required.
[[nodiscard]] boost::asio::awaitable<std::expected<GruppoPronto, ClientError>> open_group_for_change(
    Engine& engine, const std::string& group_id);

// The group record as the tree now defines it, under its stored name.
[[nodiscard]] std::expected<protocol::GroupInfo, ClientError> refreshed_group_info(Engine& engine,
                                                                                  const mls::GroupHandle& group);

}  // namespace qv::client::gruppi
