/*
 * Takes a group envelope off the wire, decodes its hex payload and hands it to the Welcome or the
 * message handler, repeating while the handler answers Retry. Each attempt takes the group
 * operations lock and opens the participant state anew, so a repeat sees what another process
 * stored in between. A gap in epochs is noted in the engine and announced, and re-entries that are
 * due are woken once the envelope is settled. The remaining helpers name a group and epoch for an
 * envelope and keep the set of unreadable ones.
 */
#include "gruppi/buste_in_arrivo.hpp"

#include "qv/client/engine.hpp"
#include "gruppi/gestori.hpp"
#include "gruppi/rientri_automatici.hpp"
#include "gruppi/stato_dei_gruppi.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/mls/framing.hpp"
#include "strade_in_arrivo.hpp"

namespace qv::client::gruppi {

using strade::gruppo;

namespace {

// Reads the epoch from the message framing without decrypting. It returns 0 for bad hex, an
// undecodable message or one that is neither private nor public, such as a Welcome, so a 0 can
// also mean that no epoch could be read.
std::uint64_t epoch_named_by(const std::string& payload) {
  const auto bytes = from_hex(payload);
  if (!bytes) return 0;
  const auto message = qv::mls::decode_mls_message(*bytes);
  if (!message) return 0;
  if (const auto* p = std::get_if<qv::mls::PrivateMessage>(&message->message)) return p->epoch;
  if (const auto* p = std::get_if<qv::mls::PublicMessage>(&message->message)) return p->content.epoch;
  return 0;
}

}  // namespace

GroupRef group_ref_of(const protocol::Gruppo& envelope) {
  return {envelope.group_id, epoch_named_by(envelope.payload)};
}

void mark_group_unreadable(Engine& engine, GroupRef group) {
  engine.gruppi.unreadable_groups.lock()->insert(std::move(group));
}

boost::asio::awaitable<Result<GroupEnvelopeOutcome>> process_group_envelope(Engine& engine, std::string group_id,
                                                                          std::string payload,
                                                                          protocol::GroupMessageKind kind, bool repeat,
                                                                          std::optional<GroupBehindReport>& behind) {
  // Taken before the state is opened and held until this coroutine ends, so no other holder of
  // this lock can change the state between the load and the handler's result.
  auto held = co_await engine.gruppi.group_ops_lock.prendi();
  QV_CO_TRY(auto participant, participant_state_open(engine));
  const auto bytes = from_hex(payload);
  if (!bytes) co_return std::unexpected(gruppo("payload non esadecimale"));
  if (kind == protocol::GroupMessageKind::Welcome) co_return co_await strade::take_welcome(engine, *participant, *bytes, repeat);
  co_return co_await strade::take_message(engine, *participant, group_id, *bytes, kind, repeat, behind);
}

boost::asio::awaitable<std::expected<void, ClientError>> take_group_envelope(Engine& engine, protocol::Gruppo envelope) {
  // From the second attempt on, repeat is true, which tells the handler that another process may
  // already have applied this envelope.
  for (int attempt = 0; attempt < kGroupEnvelopeAttempts; ++attempt) {
    std::optional<GroupBehindReport> behind;
    auto outcome = co_await process_group_envelope(engine, envelope.group_id, envelope.payload, envelope.kind,
                                                   attempt > 0, behind);
    // Handled before the outcome is looked at, so the gap is recorded even when the attempt failed
    // or must be repeated.
    if (behind) {
      engine.gruppi.groups_behind.lock()->insert({behind->group_id, behind->message_epoch});
      announce_group_behind(engine, behind->group_id, behind->our_epoch, behind->message_epoch);
    }
    if (!outcome || *outcome == GroupEnvelopeOutcome::Done) {
      // Runs on failure as well as on success, but not between retries.
      wake_due_reentries(engine, envelope.group_id);
      if (!outcome) co_return std::unexpected(outcome.error());
      co_return std::expected<void, ClientError>{};
    }
  }
  co_return std::unexpected(gruppo("lo stato MLS e' cambiato in un altro processo negli stessi gruppi (0)"));
}

}  // namespace qv::client::gruppi
