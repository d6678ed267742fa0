#include "qv/client/gruppi/conferma_del_rientro.hpp"

#include "qv/client/engine.hpp"
#include "qv/client/gruppi/consegna_della_transizione.hpp"
#include "qv/client/gruppi/mls/diritti.hpp"
#include "qv/client/gruppi/rivendicazione.hpp"

// g++ 12 takes the awaitable frame's own sized operator delete for a mismatch in these coroutines.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace qv::client::gruppi {

boost::asio::awaitable<std::expected<void, ClientError>> confirm_re_entry(
    std::optional<std::vector<Uuid>> flagged, Engine& engine, MlsParticipant& participant,
    const mls::GroupHandle& group, std::string group_id, Key32 token, Bytes commit, std::uint64_t reentry_epoch) {
  auto members = mls::group_members(group);
  const std::uint64_t count = members.size();
  auto t = record_transition(engine, participant, group,
                             {group_id, reentry_epoch, token, std::move(commit), std::nullopt, std::move(members), {},
                              protocol::dopo_locale::Conferma{std::move(flagged)}});
  if (!t) co_return std::unexpected(t.error());
  auto claimed = co_await claim_transition(engine, participant, *t);
  if (!claimed) co_return std::unexpected(claimed.error());
  auto delivered = co_await deliver_transition_envelopes(engine, *t);
  if (!delivered) co_return std::unexpected(delivered.error());
  push_undelivered_report(engine, UndeliveredKind::CambioDiEpoca, delivered->commit, "la conferma del rientro");
  engine.events.push(eventi::GroupJoined{std::move(group_id), count});
  co_return std::expected<void, ClientError>{};
}

}  // namespace qv::client::gruppi
