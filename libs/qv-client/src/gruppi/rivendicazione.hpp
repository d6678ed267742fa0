#pragma once
// A change this device committed, recorded before anyone applies it, then claimed at the
// service, which accepts one commit per group and epoch; an accepted change is landed here.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "gruppi/atterraggio.hpp"
#include "gruppi/mls/gruppo.hpp"
#include "gruppi/stato_mls.hpp"
#include "gruppi/transizioni.hpp"
#include "qv/protocol/gruppi/transizione.hpp"

namespace qv::client::gruppi {

// What "already recorded from this epoch" reads as; final for the run, not a network failure.
inline constexpr std::string_view kCommitInSospeso = "un commit di questo gruppo e' in sospeso in un altro processo";

struct NuovaTransizione {
  std::string group_id;
  std::uint64_t da_epoca = 0;
  Key32 gettone_prima{};
  Bytes commit;
  std::optional<Bytes> welcome;
  std::vector<protocol::MemberRef> al_commit;
  std::vector<protocol::MemberRef> al_welcome;
  protocol::DopoLocale dopo_locale;
};

// `group` is already in the new epoch. The record comes back held by this engine.
[[nodiscard]] std::expected<Transizione, ClientError> record_transition(Engine& engine, MlsParticipant& participant,
                                                                       const mls::GroupHandle& group,
                                                                       NuovaTransizione change);

struct EsitoDellaRivendicazione {
  enum class Tipo : std::uint8_t { Accettata, Rifiutata, Transitoria };
  Tipo tipo = Tipo::Accettata;
  std::optional<ClientError> errore;

  bool operator==(const EsitoDellaRivendicazione&) const = default;
};

// The claim's body; `gruppo` when the record's texts are not hex or its epoch is the last one.
[[nodiscard]] std::expected<protocol::GroupEpochRequest, ClientError> commit_digest(const Transizione& t);
// SHA-256 over the label, the group id, the epoch the commit opens and the commit, each length-prefixed.
Digest32 commit_digest_of(ByteView group_id, std::uint64_t da_epoca, ByteView commit);

[[nodiscard]] boost::asio::awaitable<EsitoDellaRivendicazione> claim_epoch_change(Engine& engine, const Transizione& t);
// For a claim whose earlier answer may have been lost: a conflict is resolved by asking which
// token the service registered for the next epoch.
[[nodiscard]] boost::asio::awaitable<EsitoDellaRivendicazione> claim_resolving_conflict(Engine& engine,
                                                                                       const Transizione& t);
// Claims, then lands (accepted), removes (refused) or frees (transient) the record.
[[nodiscard]] boost::asio::awaitable<std::expected<Atterraggio, ClientError>> claim_transition(
    Engine& engine, MlsParticipant& participant, Transizione& t);

}  // namespace qv::client::gruppi
