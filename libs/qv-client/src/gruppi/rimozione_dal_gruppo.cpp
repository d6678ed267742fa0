/*
 * Builds the commit that takes members out of a group and hands it to the shared change path as a
 * callback run on the opened group. The same removal serves a revoked device's leaves: a spawned
 * task takes the group operations lock, chooses the leaves, then commits. remove_from_group does
 * not take the lock itself, so the task can call it while holding it.
 */
#include "gruppi/rimozione_dal_gruppo.hpp"

#include <optional>

#include <fmt/format.h>

#include "gruppi/registro_gruppi.hpp"
#include "qv/client/engine.hpp"
#include "gruppi/cambio.hpp"
#include "gruppi/mls/diritti.hpp"
#include "gruppi/mls/rimozione.hpp"
#include "gruppi/scelta_dei_membri.hpp"
#include "gruppi/stato_dei_gruppi.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/esecuzione/runtime.hpp"

namespace qv::client::gruppi {

boost::asio::awaitable<std::expected<protocol::GroupInfo, ClientError>> remove_from_group(
    Engine& engine, std::string group_id, std::vector<protocol::MemberRef> members, bool senza_controllo) {
  FaiCommit make = [&](mls::GroupHandle& group, MlsParticipant& participant,
                       protocol::DopoLocale& dopo) -> std::expected<Bytes, ClientError> {
    std::vector<protocol::MemberRef> tolte;
    if (!senza_controllo) tolte = mls::members_present(group, members);
    auto commit = senza_controllo ? mls::remove_members_commit(group, participant.participant(), members)
                                  : mls::remove_members_checked(group, participant.participant(), members);
    if (!commit) return std::unexpected(mls::to_client_error(commit.error()));
    dopo = protocol::dopo_locale::Rimozione{std::move(tolte)};
    return std::move(*commit);
  };
  std::string what = "la rimozione dal gruppo";
  QV_CO_TRY(auto changed, co_await commit_group_change(engine, std::move(group_id), std::move(make),
                          UndeliveredKind::RimozioneDalGruppo, std::move(what)));
  co_return refreshed_group_info(engine, changed.group);
}

void start_revoked_leaf_removal(Engine& engine, std::string group_id, protocol::MemberRef member) {
  // The runtime handle is copied out, so the engine's lock on it ends with this statement. The id
  // and member move into the task, but the engine goes by reference and must outlive it.
  const auto runtime = *engine.runtime.lock();
  if (!runtime) return;
  esecuzione::spawn_task(*runtime, remove_revoked_leaf(engine, std::move(group_id), std::move(member)));
}

boost::asio::awaitable<void> remove_revoked_leaf(Engine& engine, std::string group_id, protocol::MemberRef member) {
  // Held until the coroutine ends, so the leaves chosen below are still the ones the commit meets.
  auto held = co_await engine.gruppi.group_ops_lock.prendi();
  auto chosen = revoked_leaves_to_remove(engine, group_id, member, {});
  // Nothing to take out is a normal end and leaves no log line; a failed choice goes on to the
  // warning below.
  if (chosen && chosen->empty()) co_return;
  std::optional<ClientError> failed;
  if (!chosen) {
    failed = chosen.error();
  } else {
    auto removed = co_await remove_from_group(engine, group_id, std::move(*chosen), false);
    if (!removed) failed = removed.error();
  }
  if (failed) {
    annota.con_errore(esecuzione::Livello::Avviso, fmt::format("foglia revocata non tolta da {}: {}", group_id, error_text(*failed)),
                      *failed);
    co_return;
  }
  annota("foglia di un dispositivo revocato che agisce tolta da un gruppo", {{"group_id", group_id}});
}

}  // namespace qv::client::gruppi
