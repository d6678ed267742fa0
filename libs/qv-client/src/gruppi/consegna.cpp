/*
 * Seals one group payload separately for each member device other than this one and hands the
 * envelopes to the sealed sender one after another, counting what was accepted, queued or given
 * up. A failure that concerns one member lands in the tally and the loop goes on, while a failure
 * to load the own identity or to seal ends the whole delivery. The size check seals the payload
 * for a single member and discards the envelope, so a change can be refused before it is sent. The
 * reporting variant works through the ConsegnaAiMembri interface and turns the collected reasons
 * into one event.
 */
#include "gruppi/consegna.hpp"

#include <fmt/format.h>

#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "gruppi/consegna_della_transizione.hpp"
#include "gruppi/mls/diritti.hpp"
#include "gruppi/scrittura.hpp"
#include "gruppi/stato_dei_gruppi.hpp"
#include "qv/client/invio.hpp"
#include "qv/client/comune.hpp"
#include "qv/client/sospensione.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/random.hpp"
#include "qv/store/account/identita.hpp"

namespace qv::client {
namespace {

// Forwards to the free function; `wake` arrives there as `urgente` and ends up as a flag of each
// send request.
class ConsegnaSigillata final : public ConsegnaAiMembri {
 public:
  boost::asio::awaitable<std::expected<DeliveryCounts, ClientError>> deliver_group_payload(
      Engine& engine, std::string group_id, Bytes payload, std::vector<protocol::MemberRef> members,
      std::optional<std::string> uid, protocol::GroupMessageKind kind, bool wake) override {
    co_return co_await deliver_to_members(engine, std::move(group_id), std::move(payload), std::move(members),
                                          std::move(uid), kind, wake);
  }
};

}  // namespace

std::shared_ptr<ConsegnaAiMembri> sealed_member_delivery() { return std::make_shared<ConsegnaSigillata>(); }

boost::asio::awaitable<std::expected<DeliveryCounts, ClientError>> deliver_to_members(
    Engine& engine, std::string group_id, Bytes payload, std::vector<protocol::MemberRef> members,
    std::optional<std::string> uid, protocol::GroupMessageKind kind, bool urgente) {
  QV_CO_TRY(auto own, load_own_identity(engine));
  auto device = store_entry(engine, [](store::Store& s) { return client_result(store::device_id_get(s)); });
  if (!device) co_return std::unexpected(device.error());
  const GroupEnvelopeSender sender{own.address, *device, protocol::identity_public_keys(own.keys)};
  shuffle_members(members);
  DeliveryCounts tally;
  // Only a payload with a uid is noted as a message sent, and it is noted before the first send,
  // so the note stands even if every member fails.
  if (uid) gruppi::note_group_message_sent(engine, group_id);
  auto give_up = [&](std::string reason) {
    ++tally.failed;
    tally.texts.push_back(std::move(reason));
  };
  for (const auto& m : members) {
    // The comparison is by device, not by address, so the user's other devices still get their
    // envelope.
    if (m.device == *device) continue;
    auto access_key = member_access_key(m);
    if (!access_key) {
      give_up(std::move(access_key).error());
      continue;
    }
    // Dereferencing `m.identity` relies on member_access_key having refused a member without one,
    // so the two steps must keep this order. An error here drops the tally and ends the delivery,
    // but envelopes already sent stay sent.
    QV_CO_TRY(auto sealed, seal_group_envelope(sender, *m.identity, group_id, kind, payload));
    // Asked again for each member, because a suspension can begin while an earlier send is being
    // awaited.
    if (auto guard = suspension_guard(engine); !guard) {
      give_up(attempt_failure_reason(m, guard.error()));
      continue;
    }
    // `uid` is copied, not moved, since the next member needs it too; the idempotency key is new
    // for each envelope.
    protocol::Uscita::Sigillata entry{
        protocol::SealedSendRequest{m.address, m.device, to_hex(*access_key), std::move(sealed), urgente, true},
        uid, std::nullopt, false, new_idempotency_key()};
    auto sent = co_await send_sealed(engine, std::move(entry));
    if (!sent) {
      give_up(attempt_failure_reason(m, sent.error()));
    } else if (*sent == EsitoSigillato::Accettato) {
      ++tally.sent;
    } else {
      ++tally.queued;
    }
  }
  co_return tally;
}

// Walks from the end and swaps each slot with a random one at or before it. With three members,
// index 2 swaps with 0, 1 or 2, then index 1 with 0 or 1; a list of none or one is left alone.
void shuffle_members(std::vector<protocol::MemberRef>& members) {
  for (std::size_t i = members.size(); i >= 2; --i) {
    std::uint32_t r = 0;
    // Four random bytes become one number, the first byte highest: 0, 0, 1, 2 give 258, and with i
    // = 4 the slot chosen is 258 % 4 = 2.
    for (const auto b : system_random().array<4>()) r = (r << 8) | b;
    std::swap(members[i - 1], members[r % i]);
  }
}

// Success also promises that `m.identity` holds a value, which the sealing code counts on. The
// stored key is hex and must decode to exactly 32 bytes.
std::expected<Key32, std::string> member_access_key(const protocol::MemberRef& m) {
  if (!m.access_key || !m.identity) {
    return std::unexpected(fmt::format("«{}» e entrato con una credenziale vecchia e non si puo raggiungere senza dire "
                                       "al server che fa parte del gruppo: rifallo entrare",
                                       m.label));
  }
  auto key = from_hex_fixed<32>(*m.access_key);
  if (!key) return std::unexpected(fmt::format("«{}»: chiave d'accesso malformata", m.label));
  return *key;
}

std::string attempt_failure_reason(const protocol::MemberRef& m, const ClientError& e) {
  return fmt::format("«{}»: {}", gruppi::short_member_label(m.label), error_text(e));
}

// Returns at the first eligible member, whose envelope stands for all the others; this holds only
// as long as the sealed length does not depend on the recipient.
std::expected<std::optional<std::size_t>, ClientError> sealed_envelope_length(Engine& engine,
                                                                              std::string_view group_id,
                                                                              protocol::GroupMessageKind kind,
                                                                              ByteView payload,
                                                                              const gruppi::mls::GroupHandle& group) {
  QV_TRY(const auto identity, load_own_identity(engine));
  Uuid device;
  {
    // The store lock lives only in this block and is released before the sealing.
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

std::expected<void, ClientError> check_delivery_size(Engine& engine, std::string_view group_id,
                                                    protocol::GroupMessageKind kind, ByteView payload,
                                                    const gruppi::mls::GroupHandle& group, std::string_view label) {
  auto size = sealed_envelope_length(engine, group_id, kind, payload, group);
  if (!size) return std::unexpected(size.error());
  // The outer value is the optional, the inner one the size. No other device means nothing to
  // measure and passes; a size equal to the limit passes too, so with a limit of 1000 only 1001
  // and above fail.
  if (*size && **size > engine.gruppi.delivery_limit) {
    return std::unexpected(errore<Codice::gruppo_troppo_grande>(std::string(label), std::uint64_t{**size},
                                                                std::uint64_t{engine.gruppi.delivery_limit}));
  }
  return {};
}

boost::asio::awaitable<std::expected<DeliveryCounts, ClientError>> deliver_to_members_reporting(
    Engine& engine, ConsegnaAiMembri& consegna, std::string group_id, Bytes payload,
    std::vector<protocol::MemberRef> members, std::optional<std::string> uid, std::string what, UndeliveredKind report,
    protocol::GroupMessageKind kind, bool wake) {
  auto counts = co_await consegna.deliver_group_payload(engine, std::move(group_id), std::move(payload), std::move(members),
                                                        std::move(uid), kind, wake);
  if (!counts) co_return std::unexpected(std::move(counts).error());
  if (auto text = undelivered_report_text(report, *counts, what)) {
    push_event(engine, eventi::Errore{{std::move(*text), {}, {}}});
  }
  // The reasons are already in the event, so a caller that passes the counts on cannot tell them
  // twice.
  counts->texts.clear();
  co_return std::move(*counts);
}

}  // namespace qv::client
