/*
 * Turns a received Welcome into a group in the store, or decides why not. The group is first
 * joined in memory; then the inviter's leaf, the user's setting and the other leaves are judged,
 * and the service is asked whether it knows the epoch. From there the invitation is stored,
 * refused with a message to the members, or taken as a re-entry that the service must confirm. An
 * invitation that is dealt with, even by dropping it, ends as done; an error or a retry is left to
 * the caller.
 */
#include "strade_in_arrivo.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "gruppi/aggiunta_ai_gruppi.hpp"
#include "gruppi/conferma_del_rientro.hpp"
#include "gruppi/consegna.hpp"
#include "gruppi/confronto.hpp"
#include "gruppi/foglie.hpp"
#include "gruppi/gestori.hpp"
#include "gruppi/mls/cifratura.hpp"
#include "gruppi/mls/commit.hpp"
#include "gruppi/mls/corpo.hpp"
#include "gruppi/mls/diritti.hpp"
#include "gruppi/mls/ingresso.hpp"
#include "gruppi/scheda_del_gruppo.hpp"
#include "gruppi/seguiti.hpp"
#include "gruppi/stato_dei_gruppi.hpp"
#include "gruppi/utilita_di_gruppo.hpp"
#include "qv/client/comune.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/crypto/hex.hpp"
#include "transazione.hpp"

namespace qv::client::gruppi::strade {

namespace {

// One invitation on its way through the checks. The engine and participant are borrowed and must
// outlive it; the joined group is its own, and the helpers change it in place as they seal
// messages or make commits.
struct Invito {
  Engine& engine;
  MlsParticipant& participant;
  mls::JoinedGroup joined;
  std::string group_id;
};

// Re-admitted into a group this device had left: the service must accept a renewal of our leaf
// as the group's next epoch before the re-entry counts.
boost::asio::awaitable<Result<GroupEnvelopeOutcome>> reenter(Invito& w, std::vector<Uuid> flagged) {
  auto& engine = w.engine;
  auto& handle = w.joined.handle;
  // Taken before the commit and the save below change the participant's storage; the write at the
  // end is given it to tell whether another process wrote first.
  auto snapshot = mls::participant_storage_snapshot(w.participant.participant());
  if (!snapshot) co_return std::unexpected(mls::to_client_error(snapshot.error()));
  // Epoch and token are read before the commit is made: the confirmation needs those of the group
  // as joined.
  const std::uint64_t epoch = handle.group.epoch();
  auto token = mls::group_delivery_token(handle);
  if (!token) co_return std::unexpected(mls::to_client_error(token.error()));
  auto commit = mls::commit_self_update(handle, w.participant.participant());
  if (!commit) co_return std::unexpected(mls::to_client_error(commit.error()));
  if (auto kept = mls::save_group(w.participant.participant(), handle); !kept) {
    co_return std::unexpected(mls::to_client_error(kept.error()));
  }
  const std::optional<std::vector<Uuid>> flagged_now = flagged;
  auto confirmed = co_await confirm_re_entry(flagged_now, engine, w.participant, handle, w.group_id, *token,
                                             std::move(*commit), epoch);
  if (confirmed) co_return done();
  const auto& failure = confirmed.error();
  const auto status = http_status(failure);
  // Only a conflict carries the service's epoch, inside the text of its error.
  const auto service_epoch = status == 409 ? parse_epoch_from_message(error_text(failure)) : std::nullopt;
  // With ours at 7, a conflict that names 5 means the service is behind this invitation: the user
  // is told and the re-entry is not stored. One that names 7 or more, or no epoch, and failures
  // other than a 403, go on to be stored as still to confirm.
  if (status == 403 || (service_epoch && *service_epoch < epoch)) {
    push_event(engine, error_event(errore<Codice::rientro_non_confermato>()));
    co_return done();
  }
  const auto id = from_hex(w.group_id);
  if (!id) co_return std::unexpected(gruppo("gruppo non valido"));
  const auto now = engine.orologio->unix_ms();
  auto store = engine.store.lock();
  // The MLS state and the group's record go in one transaction: a state without the record would
  // lose the mark that the re-entry still needs confirming.
  auto kept = in_transaction(*store, [&](store::Store& s) -> std::expected<void, ClientError> {
    auto written = write_mls_state_cas(s, w.participant, *snapshot, false, true);
    if (!written) return std::unexpected(written.error());
    // Another process got there first: its state stays, and this one ends without touching the
    // record.
    if (!written->scritto()) {
      gruppi::annota("rientro in " + w.group_id + " gia' scritto da un altro processo");
      return {};
    }
    auto group = mls::mls_group_load(w.participant.participant(), *id);
    if (!group) return std::unexpected(mls::to_client_error(group.error()));
    if (!*group) return {};
    auto name = load_group_info_bare(s, w.group_id);
    if (!name) return std::unexpected(name.error());
    auto record = group_info_for_mls_group(s, w.participant, **group, *name, now);
    if (!record) return std::unexpected(record.error());
    // The record keeps what a later confirmation needs, the flagged devices included, and counts
    // memory and presence in the group from now.
    record->rientro_da_confermare = true;
    record->non_confermate = flagged;
    record->memoria_dal_ms = now;
    record->dentro_dal_ms = now;
    // Only a conflict counts as a first rejection, tied to the epoch it was for; a failure of
    // another kind leaves both fields alone.
    if (status == 409) {
      record->conferme_respinte = 1;
      record->conferma_all_epoca = epoch;
    }
    if (auto ok = save_group_info(s, *record, now); !ok) return ok;
    gruppi::annota("rientro in " + w.group_id + " da confermare: " + error_text(failure));
    return {};
  });
  if (!kept) co_return std::unexpected(kept.error());
  co_return done();
}

constexpr std::string_view kInvitoNonRivendicato =
    "un invito a un gruppo che nessuno ha rivendicato presso il server: per ora non si applica";

// Added by someone this account takes no additions from: the members are told at once, as by a
// leave, so that one of them takes the leaf out again instead of listing someone who is not in.
// Only an addition the service registered is answered; one it knows nothing of waits, as any.
boost::asio::awaitable<Result<GroupEnvelopeOutcome>> refuse(Invito& w) {
  auto& engine = w.engine;
  auto& handle = w.joined.handle;
  const std::optional<Bytes> no_commit;
  const auto compared = co_await compare_epoch_with_server(engine, w.group_id, handle, no_commit);
  // An error and not done, so that the caller does not take the invitation as dealt with.
  if (compared == EpochComparison::Unclaimed || compared == EpochComparison::NotCompared) {
    co_return std::unexpected(gruppo(std::string(kInvitoNonRivendicato)));
  }
  // The service has something else for this epoch, so there is no registered addition to answer:
  // it is dropped in silence.
  if (compared == EpochComparison::Differs) co_return done();
  auto message = mls::encrypt_control_body(handle, w.participant.participant(),
                                           mls::ControlloGruppo{mls::ControlloGruppo::Esco{true}});
  if (!message) {
    gruppi::annota("il rifiuto dell'invito in " + w.group_id + " non si e' sigillato: " + message.error().text());
    co_return done();
  }
  // The user never saw this group: what fails is logged, not shown.
  auto told = co_await engine.gruppi.consegna->deliver_group_payload(engine, w.group_id, std::move(*message),
                                                                     mls::group_members(handle), std::nullopt,
                                                                     protocol::GroupMessageKind::Application, false);
  // Whether or not the members were reached, the invitation ends as done and is not stored.
  if (!told) {
    gruppi::annota("il rifiuto dell'invito in " + w.group_id + " non e' partito: " + error_text(told.error()));
  } else if (told->failed > 0) {
    gruppi::annota(fmt::format("il rifiuto dell'invito in {} non ha raggiunto {} dispositivi", w.group_id, told->failed));
  }
  co_return done();
}

}  // namespace

boost::asio::awaitable<Result<GroupEnvelopeOutcome>> take_welcome(Engine& engine, MlsParticipant& participant,
                                                                const Bytes& payload, bool repeat) {
  auto joined = mls::join_group_from_welcome(participant.participant(), payload, true,
                                             [&](ByteView id) { return group_has_no_record(engine, id); });
  if (!joined) {
    // On a repeat, a Welcome that no longer opens is taken as already applied; the first time it
    // is an error.
    if (repeat) {
      gruppi::annota("Welcome gia' applicato da un altro processo: " + joined.error().text());
      co_return done();
    }
    co_return std::unexpected(mls::to_client_error(joined.error()));
  }
  Invito w{engine, participant, std::move(*joined), {}};
  w.group_id = to_hex(w.joined.handle.group.group_id());
  auto& handle = w.joined.handle;

  // The inviter's own leaf first: an addition by a leaf that does not check out is taken only
  // as the user's setting allows it.
  auto leaves = mls::group_leaves(handle);
  std::optional<LeafVerdict> verdict;
  std::optional<protocol::MemberRef> sender = handle.inviter;
  if (sender) {
    // The inviter's leaf is taken out of the list, so that it is verified once, here, and not
    // again with the others. It is copied before the erase, which makes the iterator unusable.
    auto it = std::ranges::find_if(leaves, [&](const auto& l) { return l.member == *sender; });
    if (it != leaves.end()) {
      auto leaf = *it;
      leaves.erase(it);
      verdict = co_await verify_leaf_identity(engine, std::move(leaf), true);
    }
  }
  // Covers both a Welcome that names no inviter and one whose inviter has no leaf in the group.
  if (!verdict) verdict = LeafVerdict{LeafVerdict::Tipo::Unverified, "l'invito non dice chi lo manda", false};
  std::optional<std::string> mark;
  if (!verdict->holds()) {
    QV_CO_TRY(auto own, load_own_identity(engine));
    // A leaf that carries our own address but does not check out is dropped before the setting is
    // asked. A deferred verdict is let through to the setting, since it is not a final answer.
    if (sender && sender->address == own.address && verdict->tipo != LeafVerdict::Tipo::Deferred) {
      gruppi::annota("Welcome firmato da una foglia muta col nostro indirizzo: scartato");
      co_return done();
    }
    QV_CO_TRY(auto record, load_group_info_locked(engine, w.group_id));
    const protocol::IdentityAddress adder = sender ? sender->address : protocol::IdentityAddress{};
    // The lambda ends the store's lock before the refusal below suspends.
    auto accepted = [&] {
      auto store = engine.store.lock();
      return accept_group_addition(*store, adder, is_populated(record) ? &record : nullptr, &*verdict);
    }();
    if (!accepted) co_return std::unexpected(accepted.error());
    if (!*accepted) co_return co_await refuse(w);
    mark = protocol::address_to_text(adder);
  } else {
    // The sender is used without a check: this branch relies on the verdict made up above, for a
    // missing inviter, not holding.
    QV_CO_TRY(auto asked, invitation_request_from(engine, sender->address, w.group_id));
    mark = std::move(asked);
    QV_CO_TRY(auto allowed, invitation_allowed(engine, sender->address, w.group_id));
    if (!allowed) co_return co_await refuse(w);
  }

  auto members = mls::group_members(handle);
  auto checks = co_await verify_new_leaves(engine, std::move(leaves), members);
  // The inviter's verdict joins the others here, so that a refusal of its leaf also stops the
  // invitation below.
  if (sender) collect_leaf_verdict(checks, engine, *sender, *verdict);
  if (!checks.refusal_texts.empty()) {
    for (auto& text : checks.refusal_texts) push_event(engine, eventi::KtFailure{std::move(text)});
    co_return done();
  }

  // Read again because the verification above suspends, and the record may have changed since.
  QV_CO_TRY(auto record, load_group_info_locked(engine, w.group_id));
  const bool known = is_populated(record);
  const std::string name = known ? record.name : "gruppo";
  // Comes before the comparison with the service, because a re-entry asks the service for its own
  // confirmation. A group with no record never takes this way.
  if (known && (record.da_riammettere || w.joined.replaced)) co_return co_await reenter(w, checks.excluded_devices);

  const std::string id_text = w.group_id;
  const std::optional<Bytes> no_commit;
  // Nothing is stored until the service has the same epoch: an unclaimed one is returned as an
  // error, a different one is reported to the user and dropped.
  auto compared = co_await compare_epoch_with_server(engine, id_text, handle, no_commit);
  if (compared == EpochComparison::Unclaimed || compared == EpochComparison::NotCompared) {
    co_return std::unexpected(gruppo(std::string(kInvitoNonRivendicato)));
  }
  if (compared == EpochComparison::Differs) {
    push_event(engine, unclaimed_change_error_event(w.group_id, "Un invito"));
    co_return done();
  }
  // The mark stored with the group is the adder's address when its leaf did not check out; for a
  // verified inviter it is whatever the request lookup gave, which may be none.
  auto stored = [&] {
    auto store = engine.store.lock();
    return store_joined_group(*store, participant, handle, name, mark, checks.excluded_devices,
                              engine.orologio->unix_ms());
  }();
  if (!stored) co_return std::unexpected(stored.error());
  // No group came back from the write though nothing failed: the caller is asked to try the
  // envelope again, and no event is pushed.
  if (!*stored) co_return GroupEnvelopeOutcome::Retry;
  push_event(engine, eventi::GroupJoined{(*stored)->id, (*stored)->members.size()});
  co_return done();
}

}  // namespace qv::client::gruppi::strade
