/*
 * Encrypts a permissions map as a group message and delivers it to the group's members, returning
 * the delivery counts. The callback encrypts with the opened group, the member list is then read
 * from the group the gesture hands back, and a failed encryption ends the call before any
 * delivery.
 */
#include "gruppi/permessi.hpp"

#include "qv/client/engine.hpp"
#include "gruppi/consegna.hpp"
#include "gruppi/gesto.hpp"
#include "gruppi/mls/cifratura.hpp"
#include "gruppi/mls/diritti.hpp"
#include "gruppi/stato_dei_gruppi.hpp"

namespace qv::client::gruppi {

boost::asio::awaitable<std::expected<DeliveryCounts, ClientError>> send_group_permissions(
    Engine& engine, std::string group_id, std::optional<std::map<std::string, std::string>> permessi) {
  // Kept until delivery has finished, so no other holder of this lock acts between the encryption
  // and the sending.
  auto held = co_await engine.gruppi.group_ops_lock.prendi();
  const auto map = permessi.value_or(std::map<std::string, std::string>{});
  // The callback can borrow `map` by reference because it is a local that lasts until the
  // coroutine ends.
  auto gesture = encrypt_group_gesture(engine, group_id, [&](MlsParticipant& participant, GruppoAperto& opened)
                                                             -> std::expected<Bytes, ClientError> {
    auto encrypted = mls::encrypt_permissions_body(opened.group, participant.participant(), map);
    if (!encrypted) return std::unexpected(mls::to_client_error(encrypted.error()));
    return std::move(*encrypted);
  });
  if (!gesture) co_return std::unexpected(gesture.error());
  auto members = mls::group_members(gesture->group.group);
  std::optional<std::string> uid;
  std::string what = "i permessi del gruppo";
  co_return co_await deliver_to_members_reporting(engine, *engine.gruppi.consegna, group_id,
                                                  std::move(gesture->message), std::move(members), std::move(uid),
                                                  std::move(what), UndeliveredKind::MessaggioDiGruppo,
                                                  protocol::GroupMessageKind::Application, false);
}

}  // namespace qv::client::gruppi
