/*
 * Delivers one claimed group change from its stored record, the commit phase first and the Welcome
 * phase second. The record is taken, missing envelopes are sealed and written back in one update,
 * and only then is anything posted. Each recipient then leaves the queue as delivered, failed or
 * deferred, and the deferred ones become the record's new targets. Targets and envelopes must
 * shrink together, which is why the pruning of envelopes follows each change of targets before a
 * write.
 */
#include "gruppi/consegna_della_transizione.hpp"

#include <algorithm>
#include <set>


#include "qv/client/dispositivi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "gruppi/buste.hpp"
#include "gruppi/consegna.hpp"
#include "qv/client/invio.hpp"
#include "qv/client/comune.hpp"
#include "qv/client/sospensione.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/trasporto/api/messaggi.hpp"

namespace qv::client::gruppi {
namespace {

constexpr std::string_view kCommit = "commit";
constexpr std::string_view kWelcome = "welcome";

// The member pointers let one loop serve both phases: `run.record.*fase.targets` is `al_commit` in
// the first round and `al_welcome` in the second.
struct Fase {
  std::string_view kind;
  protocol::GroupMessageKind message_kind;
  std::vector<protocol::MemberRef> Transizione::* targets;
  ConteggioConsegne EsitoConsegne::* tally;
};

// The order is the order of sending: a commit goes out before the Welcomes of the same change.
constexpr Fase kFasi[] = {
    {kCommit, protocol::GroupMessageKind::Commit, &Transizione::al_commit, &EsitoConsegne::commit},
    {kWelcome, protocol::GroupMessageKind::Welcome, &Transizione::al_welcome, &EsitoConsegne::welcome},
};

// None for a change without a Welcome; the delivery then empties that phase's targets.
std::optional<Bytes> payload_of(const Transizione& t, std::string_view kind) {
  if (kind == kCommit) return from_hex(t.commit);
  if (!t.welcome) return std::nullopt;
  return from_hex(*t.welcome);
}

// The kind is matched as well as the device, since a commit envelope must not be sent as a
// Welcome. The pointer leads into `t.buste` and ends its life when that list changes, so the
// caller copies the envelope.
const Transizione::Busta* envelope_for(const Transizione& t, std::string_view kind, const Uuid& device) {
  for (const auto& b : t.buste) {
    if (b.kind == kind && b.device == device) return &b;
  }
  return nullptr;
}

// These failures keep a recipient for a later round, unless the change is too old; any other
// failure gives it up at once.
bool is_temporary(const ClientError& e) {
  return is_unreachable(e) || e.codice() == Codice::svuotamento_non_riuscito ||
         e.codice() == Codice::rientro_da_concludere;
}

struct Run {
  Engine& engine;
  Transizione record;
  store::Identity own;
  Uuid own_device;
  // Devices that an older change of the same group has yet to reach.
  std::set<Uuid> earlier;
  bool old = false;
  // Counts over both phases, so the checkpoint rhythm does not start again with the Welcomes.
  std::uint64_t attempts = 0;
  EsitoConsegne esito;

  // Needs `m.identity` to be set; both callers check it first. The idempotency key is made
  // together with the bytes, and the two stay paired in the stored envelope.
  std::expected<Transizione::Busta, ClientError> seal(const protocol::MemberRef& m, std::string_view kind,
                                                      protocol::GroupMessageKind message_kind, ByteView payload) {
    const GroupEnvelopeSender sender{own.address, own_device, protocol::identity_public_keys(own.keys)};
    auto sealed = seal_group_envelope(sender, *m.identity, record.group_id, message_kind, payload);
    if (!sealed) return std::unexpected(sealed.error());
    return Transizione::Busta{std::string(kind), m.device, std::move(*sealed), new_idempotency_key()};
  }

  // Works on a copy because the record's own target list is empty while its queue is being worked.
  // What is written is the deferred members plus the untried rest: with 20 recipients, 8 tried and
  // one of them deferred, 1 + 12 = 13 targets remain.
  void checkpoint(const Fase& fase, const std::vector<protocol::MemberRef>& deferred,
                  const std::vector<protocol::MemberRef>& queue, std::size_t next) {
    Transizione copy = record;
    auto& targets = copy.*fase.targets;
    targets = deferred;
    targets.insert(targets.end(), queue.begin() + static_cast<std::ptrdiff_t>(next), queue.end());
    retain_buste_for_targets(copy);
    // The hold is counted anew from the current time, so a long delivery keeps the record. A
    // checkpoint that is not written does not stop the delivery.
    copy.presa = hold_from(engine, engine.orologio->unix_ms());
    (void)update_transizione(engine, copy);
  }
};

}  // namespace

void push_undelivered_report(Engine& engine, UndeliveredKind kind, const ConteggioConsegne& tally, std::string_view what) {
  auto text = undelivered_report_text(kind, {tally.consegnati, tally.rimandati, tally.falliti, tally.motivi}, what);
  if (text) push_event(engine, eventi::Errore{{std::move(*text), {}, {}}});
}

// The normalised form serves only the test; the cut is made on the label as given. A placeholder
// ending in ".a1b2c3d4" becomes "a1b2c3", and one without a dot is cut from its start.
std::string short_member_label(std::string_view label) {
  auto normalised = protocol::normalize_username(label);
  if (!normalised || !protocol::looks_like_placeholder(*normalised)) return std::string(label);
  const auto dot = label.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? label : label.substr(dot + 1);
  return std::string(last.substr(0, 6));
}

// Looks at the targets as they are now, so they must be updated before the call. Any kind other
// than commit is held against the Welcome targets.
void retain_buste_for_targets(Transizione& t) {
  std::erase_if(t.buste, [&](const Transizione::Busta& b) {
    const auto& targets = b.kind == kCommit ? t.al_commit : t.al_welcome;
    return std::none_of(targets.begin(), targets.end(), [&](const auto& m) { return m.device == b.device; });
  });
}

boost::asio::awaitable<std::expected<EsitoConsegne, ClientError>> deliver_transition_envelopes(Engine& engine,
                                                                                               Transizione t) {
  QV_CO_TRY(auto listed, load_transizioni_of_group(engine, t.group_id));
  std::set<Uuid> earlier;
  for (const auto& other : listed) {
    // Only changes from a lower epoch count: for a change leaving epoch 7, recipients still owed
    // those of 5 or 6 wait, while those of 7 or 8 do not matter.
    if (other.da_epoca >= t.da_epoca) continue;
    for (const auto& m : other.al_commit) earlier.insert(m.device);
    for (const auto& m : other.al_welcome) earlier.insert(m.device);
  }
  QV_CO_TRY(auto taken, take_transizione(engine, t.group_id, t.da_epoca, t.dopo));
  if (!taken) co_return EsitoConsegne{};
  // An unclaimed change is not delivered, so the hold just taken is given back at once.
  if (!taken->rivendicata) {
    release_transizione(engine, *taken);
    co_return EsitoConsegne{};
  }
  QV_CO_TRY(auto own, load_own_identity(engine));
  auto device = store_entry(engine, [](store::Store& s) { return client_result(store::device_id_get(s)); });
  if (!device) co_return std::unexpected(device.error());

  const std::uint64_t now = engine.orologio->unix_ms();
  Run run{engine, std::move(*taken), std::move(own), *device, std::move(earlier), false, 0, {}};
  // A clock set back would make the unsigned difference wrap to a huge age, so the age is then
  // taken as 0. The limit of 2,592,000,000 ms is 30 days.
  run.old = (now > run.record.nata_ms ? now - run.record.nata_ms : 0) > kEtaDellaTransizioneMs;

  // Every envelope is sealed once and stored before anything is sent.
  std::vector<Transizione::Busta> fresh;
  for (const auto& fase : kFasi) {
    const auto payload = payload_of(run.record, fase.kind);
    if (!payload) continue;
    for (const auto& m : run.record.*fase.targets) {
      // A member without an identity is passed over here and gets its failure reason from
      // member_access_key in the sending loop.
      if (m.device == run.own_device || envelope_for(run.record, fase.kind, m.device) || !m.identity) continue;
      QV_CO_TRY(auto busta, run.seal(m, fase.kind, fase.message_kind, *payload));
      fresh.push_back(std::move(busta));
    }
  }
  if (!fresh.empty()) {
    run.record.buste.insert(run.record.buste.end(), fresh.begin(), fresh.end());
    // Written before the first post: after a crash the next run finds the same bytes and keys
    // instead of sealing different ones. If the update reports false, nothing is sent.
    QV_CO_TRY(auto updated, update_transizione(engine, run.record));
    if (!updated) co_return EsitoConsegne{};
  }

  for (const auto& fase : kFasi) {
    auto& targets = run.record.*fase.targets;
    auto& tally = run.esito.*fase.tally;
    const auto payload = payload_of(run.record, fase.kind);
    // Without a payload these targets could never be served, and leaving them would keep the
    // record from being removed.
    if (!payload) {
      targets.clear();
      continue;
    }
    // The list moves into the queue and is filled again with the deferred members at the end. An
    // early return in between leaves the stored record as it was last written.
    std::vector<protocol::MemberRef> queue = std::move(targets);
    targets.clear();
    shuffle_members(queue);
    std::vector<protocol::MemberRef> deferred;
    auto give_up = [&](std::string reason) {
      ++tally.falliti;
      tally.motivi.push_back(std::move(reason));
    };
    for (std::size_t i = 0; i < queue.size(); ++i) {
      const auto& m = queue[i];
      if (m.device == run.own_device) continue;
      // MLS commits apply in epoch order, so a device still missing an older change could not use
      // this one yet. It is deferred without an attempt, whatever the age of the change.
      if (run.earlier.contains(m.device)) {
        ++tally.rimandati;
        deferred.push_back(m);
        continue;
      }
      const auto access_key = member_access_key(m);
      if (!access_key) {
        give_up(access_key.error());
        continue;
      }
      // A suspension says nothing about the recipient, so the member is deferred even when the
      // change is old.
      if (!suspension_guard(engine)) {
        ++tally.rimandati;
        deferred.push_back(m);
        continue;
      }
      Transizione::Busta busta;
      if (const auto* stored = envelope_for(run.record, fase.kind, m.device)) {
        busta = *stored;
      } else {
        QV_CO_TRY(auto sealed, run.seal(m, fase.kind, fase.message_kind, *payload));
        busta = std::move(sealed);
      }
      std::optional<ClientError> failure;
      if (auto guard = check_may_sign(engine); !guard) {
        failure = guard.error();
      } else {
        protocol::SealedSendRequest request{m.address, m.device, to_hex(*access_key), busta.sealed, false, true};
        auto posted = co_await trasporto::post_sealed(*engine.net, std::move(request), busta.idempotenza);
        if (posted) {
          ++tally.consegnati;
        } else {
          failure = client_error_from_api(posted.error());
        }
      }
      if (failure) {
        // An unreachable service on day 2 defers the member, the same failure on day 31 gives it
        // up.
        if (is_temporary(*failure) && !run.old) {
          ++tally.rimandati;
          deferred.push_back(m);
        } else {
          give_up(attempt_failure_reason(m, *failure));
        }
      }
      // Written after attempts 8, 16 and so on; members skipped above do not count. `i + 1` leaves
      // out the current member, which is already settled.
      if (++run.attempts % kTentativiPerCheckpoint == 0) run.checkpoint(fase, deferred, queue, i + 1);
    }
    targets = std::move(deferred);
  }

  if (!run.record.al_commit.empty() || !run.record.al_welcome.empty()) {
    retain_buste_for_targets(run.record);
    // The hold is dropped so that the kept record can be taken again for its deferred recipients.
    run.record.presa.reset();
    QV_CO_TRY_VOID(update_transizione(engine, run.record));
  } else if (auto removed = remove_transizione(engine, run.record); !removed) {
    co_return std::unexpected(removed.error());
  }
  co_return run.esito;
}

}  // namespace qv::client::gruppi
