#include "qv/client/gruppi/buste_in_arrivo.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/gruppi/aggiunta_ai_gruppi.hpp"
#include "qv/client/gruppi/albero.hpp"
#include "qv/client/gruppi/conferma_del_rientro.hpp"
#include "qv/client/gruppi/confronto.hpp"
#include "qv/client/gruppi/contenuto_ricevuto.hpp"
#include "qv/client/gruppi/etichette.hpp"
#include "qv/client/gruppi/foglie.hpp"
#include "qv/client/gruppi/gestori.hpp"
#include "qv/client/gruppi/mls/cifratura.hpp"
#include "qv/client/gruppi/mls/commit.hpp"
#include "qv/client/gruppi/mls/ingresso.hpp"
#include "qv/client/gruppi/mls/membro.hpp"
#include "qv/client/gruppi/scheda_del_gruppo.hpp"
#include "qv/client/gruppi/seguiti.hpp"
#include "qv/client/gruppi/stato_dei_gruppi.hpp"
#include "qv/client/gruppi/utilita_di_gruppo.hpp"
#include "qv/client/nucleo.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/esecuzione/registro.hpp"
#include "qv/store/gruppi/gruppi.hpp"
#include "qv/store/messaggi/lapidi.hpp"
#include "transazione.hpp"

// g++ 12 takes the awaitable frame's own sized operator delete for a mismatch in these coroutines.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace qv::client::gruppi {

namespace {

using Outcome = std::expected<GroupEnvelopeOutcome, ClientError>;
using Kind = protocol::GroupMessageKind;

constexpr std::string_view kArea = "qv_client::groups";

void info(std::string message) {
  esecuzione::registra({esecuzione::Livello::Info, std::string(kArea), std::move(message), {}});
}

ClientError gruppo(std::string text) { return errore<Codice::gruppo>(std::move(text)); }

Outcome done() { return GroupEnvelopeOutcome::Done; }

bool same_record(const protocol::MemberRef& a, const protocol::MemberRef& b) { return a == b; }

// ---- The invitation.

struct Invito {
  Engine& engine;
  MlsParticipant& participant;
  mls::JoinedGroup joined;
  std::string group_id;
};

// Re-admitted into a group this device had left: the service must accept a renewal of our leaf
// as the group's next epoch before the re-entry counts.
boost::asio::awaitable<Outcome> reenter(Invito& w, std::vector<Uuid> flagged) {
  auto& engine = w.engine;
  auto& handle = w.joined.handle;
  auto snapshot = mls::participant_storage_snapshot(w.participant.participant());
  if (!snapshot) co_return std::unexpected(mls::to_client_error(snapshot.error()));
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
  const auto service_epoch = status == 409 ? parse_epoch_from_message(error_text(failure)) : std::nullopt;
  if (status == 403 || (service_epoch && *service_epoch < epoch)) {
    engine.events.push(error_event(errore<Codice::rientro_non_confermato>()));
    co_return done();
  }
  const auto id = from_hex(w.group_id);
  if (!id) co_return std::unexpected(gruppo("gruppo non valido"));
  const auto now = engine.orologio->unix_ms();
  auto store = engine.store.lock();
  auto kept = in_transaction(*store, [&](store::Store& s) -> std::expected<void, ClientError> {
    auto written = write_mls_state_cas(s, w.participant, *snapshot, false, true);
    if (!written) return std::unexpected(written.error());
    if (!written->scritto()) {
      info("rientro in " + w.group_id + " gia' scritto da un altro processo");
      return {};
    }
    auto group = mls::mls_group_load(w.participant.participant(), *id);
    if (!group) return std::unexpected(mls::to_client_error(group.error()));
    if (!*group) return {};
    auto name = load_group_info_bare(s, w.group_id);
    if (!name) return std::unexpected(name.error());
    auto record = group_info_for_mls_group(s, w.participant, **group, *name, now);
    if (!record) return std::unexpected(record.error());
    record->rientro_da_confermare = true;
    record->non_confermate = flagged;
    record->memoria_dal_ms = now;
    record->dentro_dal_ms = now;
    if (status == 409) {
      record->conferme_respinte = 1;
      record->conferma_all_epoca = epoch;
    }
    if (auto ok = save_group_info(s, *record, now); !ok) return ok;
    info("rientro in " + w.group_id + " da confermare: " + error_text(failure));
    return {};
  });
  if (!kept) co_return std::unexpected(kept.error());
  co_return done();
}

boost::asio::awaitable<Outcome> take_welcome(Engine& engine, MlsParticipant& participant, const Bytes& payload,
                                             bool repeat) {
  auto joined = mls::join_group_from_welcome(participant.participant(), payload, true,
                                             [&](ByteView id) { return group_has_no_record(engine, id); });
  if (!joined) {
    if (repeat) {
      info("Welcome gia' applicato da un altro processo: " + joined.error().text());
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
    auto it = std::ranges::find_if(leaves, [&](const auto& l) { return same_record(l.member, *sender); });
    if (it != leaves.end()) {
      auto leaf = *it;
      leaves.erase(it);
      verdict = co_await verify_leaf_identity(engine, std::move(leaf), true);
    }
  }
  if (!verdict) verdict = LeafVerdict{LeafVerdict::Tipo::Unverified, "l'invito non dice chi lo manda", false};
  std::optional<std::string> mark;
  if (!verdict->holds()) {
    auto own = load_own_identity(engine);
    if (!own) co_return std::unexpected(own.error());
    if (sender && sender->address == own->address && verdict->tipo != LeafVerdict::Tipo::Deferred) {
      info("Welcome firmato da una foglia muta col nostro indirizzo: scartato");
      co_return done();
    }
    auto record = load_group_info_locked(engine, w.group_id);
    if (!record) co_return std::unexpected(record.error());
    const protocol::IdentityAddress adder = sender ? sender->address : protocol::IdentityAddress{};
    auto accepted = [&] {
      auto store = engine.store.lock();
      return accept_group_addition(*store, adder, is_populated(*record) ? &*record : nullptr, &*verdict);
    }();
    if (!accepted) co_return std::unexpected(accepted.error());
    if (!*accepted) co_return done();
    mark = protocol::address_to_text(adder);
  } else {
    auto asked = join_request_mark(engine, w.group_id);
    if (!asked) co_return std::unexpected(asked.error());
    mark = std::move(*asked);
    auto allowed = invitation_allowed(engine, sender->address, w.group_id);
    if (!allowed) co_return std::unexpected(allowed.error());
    if (!*allowed) co_return done();
  }

  auto members = mls::group_members(handle);
  auto checks = co_await verify_new_leaves(engine, std::move(leaves), members);
  if (sender) collect_leaf_verdict(checks, engine, *sender, *verdict);
  if (!checks.refusal_texts.empty()) {
    for (auto& text : checks.refusal_texts) engine.events.push(eventi::KtFailure{std::move(text)});
    co_return done();
  }

  auto record = load_group_info_locked(engine, w.group_id);
  if (!record) co_return std::unexpected(record.error());
  const bool known = is_populated(*record);
  const std::string name = known ? record->name : "gruppo";
  if (known && (record->da_riammettere || w.joined.replaced)) co_return co_await reenter(w, checks.excluded_devices);

  const std::string id_text = w.group_id;
  const std::optional<Bytes> no_commit;
  auto compared = co_await compare_epoch_with_server(engine, id_text, handle, no_commit);
  if (compared == EpochComparison::Unclaimed || compared == EpochComparison::NotCompared) {
    co_return std::unexpected(
        gruppo("un invito a un gruppo che nessuno ha rivendicato presso il server: per ora non si applica"));
  }
  if (compared == EpochComparison::Differs) {
    engine.events.push(unclaimed_change_error_event(w.group_id, "Un invito"));
    co_return done();
  }
  auto stored = [&] {
    auto store = engine.store.lock();
    return store_joined_group(*store, participant, handle, name, mark, checks.excluded_devices,
                              engine.orologio->unix_ms());
  }();
  if (!stored) co_return std::unexpected(stored.error());
  if (!*stored) co_return GroupEnvelopeOutcome::Retry;
  engine.events.push(eventi::GroupJoined{(*stored)->id, (*stored)->members.size()});
  co_return done();
}

// ---- Commits and application messages.

bool same_leaf(const mls::LeafMember& a, const mls::LeafMember& b) {
  return a.signature_key == b.signature_key && a.member == b.member;
}

bool has_content(const mls::GroupBody& body) {
  return store::body_has_content(body.text, body.attachment.has_value(), std::nullopt) || body.sondaggio.has_value();
}

bool reaction_or_vote(const mls::GroupBody& body) {
  using C = mls::ControlloGruppo;
  return body.controllo && (std::holds_alternative<C::Reazione>(body.controllo->value) ||
                            std::holds_alternative<C::Voto>(body.controllo->value));
}

std::expected<bool, ClientError> revoked(Engine& engine, const protocol::MemberRef& member,
                                         const std::vector<protocol::MemberRef>& members) {
  auto own = load_own_identity(engine);
  if (!own) return std::unexpected(own.error());
  auto store = engine.store.lock();
  return member_device_revoked(*store, member, own->address, members);
}

// What the processing failed with, as the envelope's outcome.
Outcome processing_failed(const mls::GroupLayerError& e, const std::string& group_id, Kind kind,
                          std::optional<GroupBehindReport>& behind) {
  if (e.kind == mls::GroupLayerError::Kind::FuoriEpoca) {
    if (kind == Kind::Commit && e.message_epoch < e.epoch) {
      info(fmt::format("commit di {} dall'epoca {}, gia' lasciata (siamo alla {}): si conferma", group_id,
                       e.message_epoch, e.epoch));
      return done();
    }
    if (e.message_epoch > e.epoch) behind = GroupBehindReport{group_id, e.epoch, e.message_epoch};
  }
  return std::unexpected(mls::to_client_error(e));
}

boost::asio::awaitable<Outcome> take_message(Engine& engine, MlsParticipant& participant, const std::string& group_id,
                                             const Bytes& payload, Kind kind, bool repeat,
                                             std::optional<GroupBehindReport>& behind) {
  const auto id = from_hex(group_id);
  if (!id) co_return std::unexpected(gruppo("gruppo non valido"));
  auto loaded = mls::mls_group_load(participant.participant(), *id);
  if (!loaded) co_return std::unexpected(mls::to_client_error(loaded.error()));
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
  const auto members_before = mls::group_members(group);
  const auto leaves_before = mls::group_leaves(group);
  const auto non_confermate = (*record)->non_confermate;
  for (const auto& m : members_before) {
    if (std::ranges::find(non_confermate, m.device) != non_confermate.end()) {
      group.labels_by_device[m.device] = unconfirmed_leaf_placeholder(m);
    }
  }
  // The comparison is made at the epoch the commit leaves.
  auto before = mls::mls_group_load(participant.participant(), *id);
  if (!before || !*before) co_return std::unexpected(gruppo("gruppo non valido"));

  auto opened = mls::open_group_message(group, participant.participant(), payload);
  if (!opened) {
    if (repeat) {
      info("payload di gruppo gia' applicato da un altro processo: " + opened.error().text());
      co_return done();
    }
    co_await advance_group_after_change(group_id, engine, false);
    co_return processing_failed(opened.error(), group_id, kind, behind);
  }
  const bool is_commit = !*opened && kind == Kind::Commit;
  if (!*opened && !is_commit) {
    // Content with nothing for us: only the ratchet moved.
    auto saved = save_mls_state_or_conflict(engine, participant);
    if (!saved) co_return std::unexpected(saved.error());
    co_return done();
  }

  ContenutoRicevuto in{participant, group_id, group, std::move(*opened), members_before, {}, {}, non_confermate};
  if (is_commit) {
    const std::optional<Bytes> commit_bytes = payload;
    auto compared = co_await compare_epoch_with_server(engine, group_id, **before, commit_bytes);
    if (compared == EpochComparison::Unclaimed || compared == EpochComparison::NotCompared) {
      co_return std::unexpected(
          gruppo("un cambio del gruppo che nessuno ha rivendicato presso il server: per ora non si applica"));
    }
    if (compared == EpochComparison::Differs) {
      engine.events.push(unclaimed_change_error_event(group_id, "Un cambio del gruppo"));
      co_return done();
    }
    std::vector<mls::LeafMember> fresh;
    for (const auto& leaf : mls::group_leaves(group)) {
      if (std::ranges::none_of(leaves_before, [&](const auto& b) { return same_leaf(b, leaf); })) fresh.push_back(leaf);
    }
    for (const auto& l : fresh) in.new_leaves.push_back(l.member);
    const auto members_now = mls::group_members(group);
    in.leaf_checks = co_await verify_new_leaves(engine, std::move(fresh), members_now);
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
    auto gone = revoked(engine, sender, members_before);
    if (!gone) co_return std::unexpected(gone.error());
    in.sender_revoked = *gone;
    auto own = load_own_identity(engine);
    if (!own) co_return std::unexpected(own.error());
    const auto& body = in.application->body;
    in.own_device = (has_content(body) || reaction_or_vote(body)) &&
                    sender.device != participant.participant().identity().device && sender.address == own->address;
  }

  UsciteDelContenuto out;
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
    std::erase_if(*behind_now, [&](const auto& e) { return e.first == group_id && e.second < applied->epoch; });
  }
  for (auto& event : out.events) engine.events.push(std::move(event));
  if (applied->stop) co_return done();
  if (out.removal) {
    // Taking the leaver out is a commit of this device's own, which the group operations make.
    info("un membro che ha lasciato " + group_id + " resta da togliere");
  }
  co_await advance_group_after_change(group_id, engine, true);
  co_return done();
}

}  // namespace

boost::asio::awaitable<Outcome> process_group_envelope(Engine& engine, std::string group_id, std::string payload,
                                                       protocol::GroupMessageKind kind, bool repeat,
                                                       std::optional<GroupBehindReport>& behind) {
  auto held = co_await engine.gruppi.group_ops_lock.lock();
  auto participant = participant_state_open(engine);
  if (!participant) co_return std::unexpected(participant.error());
  const auto bytes = from_hex(payload);
  if (!bytes) co_return std::unexpected(gruppo("payload non esadecimale"));
  if (kind == Kind::Welcome) co_return co_await take_welcome(engine, **participant, *bytes, repeat);
  co_return co_await take_message(engine, **participant, group_id, *bytes, kind, repeat, behind);
}

boost::asio::awaitable<std::expected<void, ClientError>> take_group_envelope(Engine& engine, protocol::Gruppo envelope) {
  for (int attempt = 0; attempt < kGroupEnvelopeAttempts; ++attempt) {
    std::optional<GroupBehindReport> behind;
    auto outcome = co_await process_group_envelope(engine, envelope.group_id, envelope.payload, envelope.kind,
                                                   attempt > 0, behind);
    if (behind) {
      engine.gruppi.groups_behind.lock()->insert({behind->group_id, behind->message_epoch});
      announce_group_behind(engine, behind->group_id, behind->our_epoch, behind->message_epoch);
    }
    if (!outcome) co_return std::unexpected(outcome.error());
    if (*outcome == GroupEnvelopeOutcome::Done) co_return std::expected<void, ClientError>{};
  }
  co_return std::unexpected(gruppo("lo stato MLS e' cambiato in un altro processo negli stessi gruppi (0)"));
}

}  // namespace qv::client::gruppi
