#include "qv/client/gruppi/consegna.hpp"

#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/gruppi/mls/diritti.hpp"
#include "qv/client/nucleo.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/store/account/identita.hpp"

// g++ 12 takes the awaitable frame's own sized operator delete for a mismatch in these coroutines.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace qv::client {

std::expected<std::optional<std::size_t>, ClientError> sealed_envelope_length(Engine& engine,
                                                                              std::string_view group_id,
                                                                              protocol::GroupMessageKind kind,
                                                                              ByteView payload,
                                                                              const gruppi::mls::GroupHandle& group) {
  QV_TRY(const auto identity, load_own_identity(engine));
  Uuid device;
  {
    auto store = engine.store.lock();
    auto id = store::device_id_get(*store);
    if (!id) return std::unexpected(client_error_from_store(id.error()));
    device = *id;
  }
  const GroupEnvelopeSender sender{
      identity.address, device,
      protocol::IdentityPublic{identity.keys.verifying, crypto::x25519_public(identity.keys.dh_secret)}};
  for (const auto& member : gruppi::mls::group_members(group)) {
    if (member.device == device || !member.identity) continue;
    QV_TRY(const auto sealed, seal_group_envelope(sender, *member.identity, group_id, kind, payload));
    return sealed.ciphertext.size();
  }
  return std::nullopt;
}

boost::asio::awaitable<std::expected<DeliveryCounts, ClientError>> deliver_to_members_reporting(
    Engine& engine, ConsegnaAiMembri& consegna, std::string group_id, Bytes payload,
    std::vector<protocol::MemberRef> members, std::optional<std::string> uid, std::string what, UndeliveredKind report,
    protocol::GroupMessageKind kind, bool wake) {
  auto counts = co_await consegna.deliver_group_payload(std::move(group_id), std::move(payload), std::move(members),
                                                        std::move(uid), kind, wake);
  if (!counts) co_return std::unexpected(std::move(counts).error());
  if (auto text = undelivered_report_text(report, *counts, what)) {
    engine.events.push(eventi::Errore{{std::move(*text), {}, {}}});
  }
  counts->texts.clear();
  co_return std::move(*counts);
}

}  // namespace qv::client
