/*
 * Takes one incoming group payload from opening to its stored effects. `take_message` loads the
 * MLS group and its record, opens the payload and then splits: a commit is compared with the
 * server and its new leaves are verified, while an application message has its sender checked.
 * Both paths fill a `ContenutoRicevuto`, which `apply_group_content` applies in one store
 * transaction. Events, removals and key renewal wait for that to succeed. The store mutex is held
 * only in short scopes that close before the next `co_await`.
 */
#include "strade_in_arrivo.hpp"
#include "gruppi/registro_gruppi.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/allegati.hpp"
#include "gruppi/albero.hpp"
#include "gruppi/conferma_del_rientro.hpp"
#include "gruppi/confronto.hpp"
#include "gruppi/contenuto_ricevuto.hpp"
#include "gruppi/etichette.hpp"
#include "gruppi/foglie.hpp"
#include "gruppi/gestori.hpp"
#include "gruppi/mls/membro.hpp"
#include "qv/client/gruppi.hpp"
#include "gruppi/rimozione_dal_gruppo.hpp"
#include "gruppi/rinnovo.hpp"
#include "gruppi/scheda_del_gruppo.hpp"
#include "gruppi/stato_dei_gruppi.hpp"
#include "qv/client/comune.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/store/gruppi/gruppi.hpp"
#include "transazione.hpp"

namespace qv::client::gruppi::strade {

namespace {

using Kind = protocol::GroupMessageKind;

// Key and member must both match, so a device that changed its key or its stated identity counts
// as a new leaf and is verified again.
bool same_leaf(const mls::LeafMember& a, const mls::LeafMember& b) {
  return a.signature_key == b.signature_key && a.member == b.member;
}

// Joined with `group_body_has_content` when `in.own_device` is worked out, so a reaction or vote
// sent from another device of this account is marked as well.
bool reaction_or_vote(const mls::GroupBody& body) {
  using C = mls::ControlloGruppo;
  return body.controllo && (std::holds_alternative<C::Reazione>(body.controllo->value) ||
                            std::holds_alternative<C::Voto>(body.controllo->value));
}

// A failure to read is passed on as an error, never as "not revoked".
std::expected<bool, ClientError> revoked(Engine& engine, const protocol::MemberRef& member,
                                         const std::vector<protocol::MemberRef>& members) {
  auto own = load_own_identity(engine);
  if (!own) return std::unexpected(own.error());
  auto store = engine.store.lock();
  return member_device_revoked(*store, member, own->address, members);
}

// What the processing failed with, as the envelope's outcome.
Result<GroupEnvelopeOutcome> processing_failed(const mls::GroupLayerError& e, const std::string& group_id, Kind kind,
                                               std::optional<GroupBehindReport>& behind) {
  // With this device at epoch 7, a commit from epoch 5 is settled as done. A commit or message
  // from epoch 9 fills `behind` with 7 and 9 and still fails. A message of another kind from epoch
  // 5 just fails.
  if (e.kind == mls::GroupLayerError::Kind::FuoriEpoca) {
    if (kind == Kind::Commit && e.message_epoch < e.epoch) {
      gruppi::annota(fmt::format("commit di {} dall'epoca {}, gia' lasciata (siamo alla {}): si conferma", group_id,
                       e.message_epoch, e.epoch));
      return done();
    }
    if (e.message_epoch > e.epoch) behind = GroupBehindReport{group_id, e.epoch, e.message_epoch};
  }
  return std::unexpected(mls::to_client_error(e));
}

}  // namespace

boost::asio::awaitable<Result<GroupEnvelopeOutcome>> take_message(Engine& engine, MlsParticipant& participant,
                                                                const std::string& group_id, const Bytes& payload,
                                                                Kind kind, bool repeat,
                                                                std::optional<GroupBehindReport>& behind) {
  const auto id = from_hex(group_id);
  if (!id) co_return std::unexpected(gruppo("gruppo non valido"));
  auto loaded = mls::mls_group_load(participant.participant(), *id);
  if (!loaded) co_return std::unexpected(mls::to_client_error(loaded.error()));
  // A group this device does not hold, or one without a stored record further down, settles the
  // envelope: there is nothing to apply it to.
  if (!*loaded) co_return done();
  auto& group = **loaded;
  const auto now = engine.orologio->unix_ms();
  auto record = [&]() -> std::expected<std::optional<protocol::GroupInfo>, ClientError> {
    auto store = engine.store.lock();
    auto stored = client_result(store::group_get(*store, group_id));
    if (!stored) return std::unexpected(stored.error());
    if (!*stored) return std::nullopt;
    auto found = load_group_info(*store, group_id, now);
    if (!found) return std::unexpected(found.error());
    return std::optional(std::move(*found));
  }();
  if (!record) co_return std::unexpected(record.error());
  if (!*record) co_return done();
  hold_recorded_rights(group, **record);
  // Copied before `open_group_message` changes the group: the authors are judged against the old
  // members, and new leaves are found by comparing with the old ones.
  const auto members_before = mls::group_members(group);
  const auto leaves_before = mls::group_leaves(group);
  const auto non_confermate = (*record)->non_confermate;
  // Devices whose identity is still unconfirmed get a placeholder label before the payload is
  // opened, so what reads `labels_by_device` from here on sees the placeholder.
  for (const auto& m : members_before) {
    if (std::ranges::find(non_confermate, m.device) != non_confermate.end()) {
      group.labels_by_device[m.device] = unconfirmed_leaf_placeholder(m);
    }
  }
  // The comparison is made at the epoch the commit leaves.
  auto before = mls::mls_group_load(participant.participant(), *id);
  // The group was found moments ago, so its absence here is an error and not a settled envelope.
  if (!before || !*before) co_return std::unexpected(gruppo("gruppo non valido"));

  auto opened = mls::open_group_message(group, participant.participant(), payload);
  if (!opened) {
    // On a repeat, a payload that no longer opens is taken as already applied, so the failure is
    // noted and the envelope settled.
    if (repeat) {
      gruppi::annota("payload di gruppo gia' applicato da un altro processo: " + opened.error().text());
      co_return done();
    }
    // Out of the group, this device has no transition to drive and no re-entry to confirm in it.
    if (!group.group.inactive()) co_await confirm_reentry(engine, group_id, false);
    co_return processing_failed(opened.error(), group_id, kind, behind);
  }
  // Having no application content and being sent as a commit are both required. No content under
  // another kind only saves the state below; a payload with content takes the application path
  // whatever `kind` says.
  const bool is_commit = !*opened && kind == Kind::Commit;
  if (!*opened && !is_commit) {
    // Content with nothing for us: only the ratchet moved.
    QV_CO_TRY_VOID(save_mls_state_or_conflict(engine, participant));
    co_return done();
  }

  // For a commit `opened` is empty, so `in.application` may be read only on the application path
  // or once `sender_revoked` is true, which only that path sets.
  ContenutoRicevuto in{participant, group_id, group, std::move(*opened), members_before, {}, {}, non_confermate, {}};
  // Authors whose device is revoked: their leaves go once this envelope is dealt with.
  std::vector<protocol::MemberRef> revoked_authors;
  if (is_commit) {
    const std::optional<Bytes> commit_bytes = payload;
    auto compared = co_await compare_epoch_with_server(engine, group_id, **before, commit_bytes);
    // Returns before the content is applied, with an error and not a settled outcome, because the
    // server has not confirmed the change. A commit that differs from the server's is instead
    // settled below with an error event.
    if (compared == EpochComparison::Unclaimed || compared == EpochComparison::NotCompared) {
      co_return std::unexpected(
          gruppo("un cambio del gruppo che nessuno ha rivendicato presso il server: per ora non si applica"));
    }
    if (compared == EpochComparison::Differs) {
      push_event(engine, unclaimed_change_error_event(group_id, "Un cambio del gruppo"));
      co_return done();
    }
    // If the tree held A with key 1 and B with key 2, and now holds A with key 1, B with key 3 and
    // C with key 4, then B and C are fresh.
    std::vector<mls::LeafMember> fresh;
    for (const auto& leaf : mls::group_leaves(group)) {
      if (std::ranges::none_of(leaves_before, [&](const auto& b) { return same_leaf(b, leaf); })) fresh.push_back(leaf);
    }
    for (auto& seen : std::exchange(group.commits_seen, {})) in.authors.push_back(std::move(seen.committer));
    for (const auto& author : in.authors) {
      QV_CO_TRY(auto gone, revoked(engine, author, members_before));
      if (gone) revoked_authors.push_back(author);
    }
    // Has to run before the next step, which moves `fresh` away.
    for (const auto& l : fresh) in.new_leaves.push_back(l.member);
    const auto members_now = mls::group_members(group);
    in.leaf_checks = co_await verify_new_leaves(engine, std::move(fresh), members_now);
    // Added after `verify_new_leaves`, whose result replaces `leaf_checks` as a whole. A device is
    // excluded once, but each change adds its own refusal text.
    for (const auto& change : std::exchange(group.credential_changes, {})) {
      if (std::ranges::find(in.leaf_checks.excluded_devices, change.after.device) ==
          in.leaf_checks.excluded_devices.end()) {
        in.leaf_checks.excluded_devices.push_back(change.after.device);
      }
      in.leaf_checks.refusal_texts.push_back("una foglia del gruppo si e riscritta il nome con un commit: «" +
                                             mls::member_label_or_placeholder(change.before) + "» ora dice di essere «" +
                                             mls::member_label_or_placeholder(change.after) + "». Non le si crede.");
    }
  } else {
    const auto& sender = in.application->sender;
    QV_CO_TRY(auto gone, revoked(engine, sender, members_before));
    in.sender_revoked = gone;
    QV_CO_TRY(auto own, load_own_identity(engine));
    const auto& body = in.application->body;
    // True only for another device of this same account, and only when the body carries something
    // to show, a reaction or a vote.
    in.own_device = (group_body_has_content(body) || reaction_or_vote(body)) &&
                    sender.device != participant.participant().identity().device && sender.address == own.address;
  }

  UsciteDelContenuto out;
  // The last lambda tells `in_transaction` that only `Done` counts as success. `out` gathers
  // effects to carry out later, so nothing in it is used until the outcome has been checked; a
  // retry would otherwise repeat them.
  auto applied = [&] {
    auto store = engine.store.lock();
    return in_transaction(
        *store, [&](store::Store& s) { return apply_group_content(engine, s, in, out); },
        [](const EsitoDelContenuto& e) { return e.tipo == EsitoDelContenuto::Tipo::Done; });
  }();
  if (!applied) co_return std::unexpected(applied.error());
  if (applied->tipo == EsitoDelContenuto::Tipo::Retry) co_return GroupEnvelopeOutcome::Retry;
  {
    auto behind_now = engine.gruppi.groups_behind.lock();
    // Strictly below: reaching epoch 8 clears a report for 7 and keeps one for 8.
    std::erase_if(*behind_now, [&](const auto& e) { return e.first == group_id && e.second < applied->epoch; });
  }
  for (auto& author : revoked_authors) start_revoked_leaf_removal(engine, group_id, std::move(author));
  // Done after the transaction, so the old image is considered for deletion only once the record
  // that replaced it is stored.
  if (out.replaced_image) (void)drop_media_if_unreferenced(engine, out.replaced_image->id);
  check_orphan_queue(engine);
  engine.gruppi.annuncio(engine, std::move(out.events));
  if (in.sender_revoked) start_revoked_leaf_removal(engine, group_id, in.application->sender);
  // By now the events are out and the removal of revoked leaves has started; stopping skips only
  // the steps below.
  if (applied->stop) co_return done();
  // The leave is noted whatever happens here: a removal that fails now is the maintenance
  // round's to make, and the envelope is not taken again for it.
  if (out.removal) {
    if (auto removed = co_await remove_from_group(engine, group_id, std::move(*out.removal), true); !removed) {
      annota.con_errore(esecuzione::Livello::Avviso, "chi esce dal gruppo non e' stato tolto: lo togliera' il giro",
                        removed.error());
    }
  }
  // A failure here is only noted, since the content is already stored and the envelope counts as
  // done.
  if (out.niente_schermate) {
    auto put_back = co_await set_group_niente_schermate(engine, group_id, *out.niente_schermate);
    if (!put_back) {
      annota.con_errore(esecuzione::Livello::Avviso, "«niente schermate» non rimessa nel contesto", put_back.error());
    }
  }
  co_await confirm_reentry(engine, group_id, true);
  co_await renew_group_key(engine, group_id);
  co_return done();
}


}  // namespace qv::client::gruppi::strade
