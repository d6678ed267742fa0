/*
 * Builds one commit that swaps old leaves for new ones and hands it, with its Welcome, to the
 * group's transitions. The epoch and delivery token are taken first, then the leaves are replaced,
 * both payloads are measured, and the member list is split into renewed devices and the others.
 * The refreshed group info is returned once the transition has come back without an error.
 */
#include "gruppi/sostituzione_della_foglia.hpp"

#include "qv/client/engine.hpp"
#include "gruppi/cambio.hpp"
#include "gruppi/consegna.hpp"
#include "gruppi/consegna_della_transizione.hpp"
#include "gruppi/mls/cifratura.hpp"
#include "gruppi/mls/diritti.hpp"
#include "gruppi/rivendicazione.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/crypto/hex.hpp"

namespace qv::client::gruppi {

boost::asio::awaitable<std::expected<protocol::GroupInfo, ClientError>> replace_leaf_commit(
    Engine& engine, MlsParticipant& participant, mls::GroupHandle& group, std::string group_id,
    std::vector<mls::LeafReplacement> renewals, std::set<Uuid> renewed_devices,
    std::vector<mls::RichiestaRidotta> requests) {
  // Read before replace_leaves works on the handle, so the transition carries the epoch and token
  // the commit starts from.
  const std::uint64_t epoch = group.group.epoch();
  auto token = mls::group_delivery_token(group);
  if (!token) co_return std::unexpected(mls::to_client_error(token.error()));
  protocol::dopo_locale::Sostituzione dopo;
  for (const auto& r : renewals) dopo.chiavi.push_back(to_hex(r.old_key));
  auto made = mls::replace_leaves(group, participant.participant(), renewals, requests);
  if (!made) {
    if (made.error().kind == mls::GroupLayerError::Kind::SoloAmministratoriTolgono) {
      co_return std::unexpected(errore<Codice::sostituzione_solo_amministratore>());
    }
    co_return std::unexpected(mls::to_client_error(made.error()));
  }
  // Both payloads are measured before the transition is built, so one that is too large stops the
  // change before it goes out.
  QV_CO_TRY_VOID(check_delivery_size(engine, group_id, protocol::GroupMessageKind::Commit, made->commit, group,
                 "il cambio di epoca"));
  QV_CO_TRY_VOID(check_delivery_size(engine, group_id, protocol::GroupMessageKind::Welcome, made->welcome, group,
                 "l'invito"));
  std::vector<protocol::MemberRef> renewed;
  std::vector<protocol::MemberRef> others;
  for (auto& m : mls::group_members(group)) {
    if (renewed_devices.contains(m.device)) {
      renewed.push_back(std::move(m));
    } else {
      others.push_back(std::move(m));
    }
  }
  dopo.sostituiti.assign(renewed_devices.begin(), renewed_devices.end());
  NuovaTransizione change{group_id,         epoch,   *token, std::move(made->commit), std::move(made->welcome),
                          std::move(others), renewed, std::move(dopo)};
  auto delivered = co_await commit_through_transitions(engine, participant, group, std::move(change));
  if (!delivered) co_return std::unexpected(delivered.error().errore);
  // What could not be delivered is reported here and does not fail the call, which still ends with
  // the group info.
  push_undelivered_report(engine, UndeliveredKind::CambioDiEpoca, delivered->commit, "il cambio di epoca");
  push_undelivered_report(engine, UndeliveredKind::InvitoAlGruppo, delivered->welcome, "l'invito al gruppo");
  co_return refreshed_group_info(engine, group);
}

}  // namespace qv::client::gruppi
