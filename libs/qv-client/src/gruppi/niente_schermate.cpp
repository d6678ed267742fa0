/*
 * Changes a group's setting through a commit, then clears `schermate_tenute` in the group's record
 * and returns the refreshed info. The command variant takes the group operations lock and checks
 * the participant state and the group before it calls the other function, which takes no lock
 * itself.
 */
#include "qv/client/gruppi.hpp"

#include "qv/client/engine.hpp"
#include "gruppi/cambio.hpp"
#include "gruppi/mls/diritti.hpp"
#include "gruppi/scheda_del_gruppo.hpp"
#include "gruppi/stato_dei_gruppi.hpp"
#include "qv/crypto/expected.hpp"

namespace qv::client::gruppi {

boost::asio::awaitable<std::expected<protocol::GroupInfo, ClientError>> set_group_niente_schermate(
    Engine& engine, std::string group_id, bool attivo) {
  FaiCommit make = [attivo](mls::GroupHandle& group, MlsParticipant& participant,
                            protocol::DopoLocale&) -> std::expected<Bytes, ClientError> {
    auto commit = mls::commit_group_niente_schermate(group, participant.participant(), attivo);
    if (!commit) return std::unexpected(mls::to_client_error(commit.error()));
    return std::move(*commit);
  };
  std::string what = "«niente schermate» del gruppo";
  QV_CO_TRY(auto changed, co_await commit_group_change(engine, group_id, std::move(make),
                          UndeliveredKind::CambioDiEpoca, std::move(what)));
  QV_CO_TRY(auto record, load_group_info_locked(engine, group_id));
  // Reached only once the commit has succeeded, since a failure returns earlier and leaves the
  // record as it was. The record is written only when there is something to clear.
  if (record.schermate_tenute) {
    record.schermate_tenute.reset();
    QV_CO_TRY_VOID(save_group_info_locked(engine, record));
  }
  co_return refreshed_group_info(engine, changed.group);
}

boost::asio::awaitable<std::expected<protocol::GroupInfo, ClientError>> set_group_niente_schermate_command(
    Engine& engine, std::string group_id, bool attivo) {
  // Kept until the inner call has finished, so the checks and the change fall under one hold of
  // the lock.
  auto held = co_await engine.gruppi.group_ops_lock.prendi();
  QV_CO_TRY(auto participant, participant_state_open(engine));
  QV_CO_TRY_VOID(require_group(engine, *participant, group_id));
  co_return co_await set_group_niente_schermate(engine, std::move(group_id), attivo);
}

}  // namespace qv::client::gruppi
