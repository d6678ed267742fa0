#include "qv/client/gruppi/rimozione_dal_gruppo.hpp"

#include "qv/client/engine.hpp"
#include "qv/client/gruppi/cambio.hpp"
#include "qv/client/gruppi/mls/diritti.hpp"
#include "qv/client/gruppi/mls/rimozione.hpp"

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
  auto changed = co_await commit_group_change(engine, std::move(group_id), std::move(make), UndeliveredKind::RimozioneDalGruppo,
                                              std::move(what));
  if (!changed) co_return std::unexpected(changed.error());
  co_return refreshed_group_info(engine, changed->group);
}

}  // namespace qv::client::gruppi
