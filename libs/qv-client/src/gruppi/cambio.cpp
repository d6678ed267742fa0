/*
 * Drives a commit made by this device from the loaded group to delivery, and prepares groups for
 * such changes. Earlier transitions of the group are advanced first, and a halted one stops the
 * new change with its own error. The commit is then made in memory, the group saved, the
 * transition recorded, claimed at the service and only after that delivered. Both the old epoch's
 * data and the new group state are needed on the way, so the order of reads and writes matters
 * throughout.
 */
#include "gruppi/cambio.hpp"

#include "qv/client/engine.hpp"
#include "gruppi/avanzamento.hpp"
#include "gruppi/mls/cifratura.hpp"
#include "gruppi/mls/diritti.hpp"
#include "gruppi/scheda_del_gruppo.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/crypto/hex.hpp"

namespace qv::client::gruppi {

boost::asio::awaitable<std::expected<EsitoConsegne, FallimentoDelCambio>> commit_through_transitions(
    Engine& engine, MlsParticipant& participant, const mls::GroupHandle& group, NuovaTransizione change) {
  using PassoDelCambio = FallimentoDelCambio::Passo;
  // Recording comes first so that a failure in either later step leaves a stored transition to
  // resume from. Each failure carries the step it happened in, which lets a caller tell an
  // unrecorded change from one that is recorded but not yet claimed or delivered.
  auto t = record_transition(engine, participant, group, std::move(change));
  if (!t) co_return std::unexpected(FallimentoDelCambio{PassoDelCambio::Registrazione, t.error()});
  auto claimed = co_await claim_transition(engine, participant, *t);
  if (!claimed) co_return std::unexpected(FallimentoDelCambio{PassoDelCambio::Rivendicazione, claimed.error()});
  // Envelopes go out only after the claim succeeded, so members are not sent a commit the service
  // turned down.
  auto delivered = co_await deliver_transition_envelopes(engine, *t);
  if (!delivered) co_return std::unexpected(FallimentoDelCambio{PassoDelCambio::Consegna, delivered.error()});
  co_return std::move(*delivered);
}

boost::asio::awaitable<std::expected<GruppoCambiato, ClientError>> commit_group_change(Engine& engine,
                                                                                     std::string group_id,
                                                                                     FaiCommit make,
                                                                                     UndeliveredKind report,
                                                                                     std::string what) {
  QV_CO_TRY(auto advanced, co_await advance_transitions(engine, group_id));
  if (advanced.fermo) co_return std::unexpected(*advanced.fermo);
  QV_CO_TRY(auto loaded, load_group_and_state(engine, group_id));
  auto& participant = loaded.participant;
  auto& group = loaded.group;
  if (!group) co_return std::unexpected(errore<Codice::gruppo>("gruppo sconosciuto"));
  // Epoch, delivery token and member list are read before make runs, because make moves this same
  // group object to the next epoch. If the group is at epoch 7, the transition must carry 7 and
  // its token, although the saved group is then at 8.
  const std::uint64_t epoch = group->group.epoch();
  auto token = mls::group_delivery_token(*group);
  if (!token) co_return std::unexpected(mls::to_client_error(token.error()));
  auto before = mls::group_members(*group);
  // Stands as the follow-up unless make replaces it.
  protocol::DopoLocale dopo = protocol::dopo_locale::Rinnovo{};
  // A failing make returns here, before the group is saved, so the advanced group is dropped with
  // the local objects.
  QV_CO_TRY(auto made, make(*group, *participant, dopo));
  // The group has to be in the participant's storage before the transition is recorded, as
  // commit_through_transitions expects.
  if (auto kept = mls::save_group(participant->participant(), *group); !kept) {
    co_return std::unexpected(mls::to_client_error(kept.error()));
  }
  NuovaTransizione change{group_id, epoch, *token, std::move(made), std::nullopt, std::move(before), {}, std::move(dopo)};
  auto delivered = co_await commit_through_transitions(engine, *participant, *group, std::move(change));
  // Only the error is passed on; callers of this function don't learn at which step the change
  // stopped.
  if (!delivered) co_return std::unexpected(delivered.error().errore);
  push_undelivered_report(engine, report, delivered->commit, what);
  co_return GruppoCambiato{std::move(participant), std::move(*group)};
}

boost::asio::awaitable<std::expected<GruppoPronto, ClientError>> open_group_for_change(Engine& engine,
                                                                                    const std::string& group_id) {
  QV_CO_TRY(auto advanced, co_await advance_transitions(engine, group_id));
  if (advanced.fermo) co_return std::unexpected(*advanced.fermo);
  QV_CO_TRY(auto participant, participant_state_open(engine));
  QV_CO_TRY(auto opened, require_group(engine, *participant, group_id));
  co_return GruppoPronto{std::move(participant), std::move(opened)};
}

std::expected<protocol::GroupInfo, ClientError> refreshed_group_info(Engine& engine, const mls::GroupHandle& group) {
  // The lambda confines the store lock to reading the name, so it is released before the group
  // info is built below.
  auto name = [&] {
    auto store = engine.store.lock();
    return load_group_info_bare(*store, to_hex(group.group.group_id()));
  }();
  if (!name) return std::unexpected(name.error());
  return group_info_for_mls_group_locked(engine, group, *name);
}

}  // namespace qv::client::gruppi
