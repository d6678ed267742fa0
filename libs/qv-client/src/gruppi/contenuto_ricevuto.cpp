/*
 * Applies one received piece of group content, a commit or an application message, to the store
 * and collects in UsciteDelContenuto the events and follow-up work for the caller. The MLS state
 * is saved first, then the group record is brought in line with it, and then either the commit
 * path or the message path runs. Helpers that change the group record load and save it themselves,
 * so a copy held across a call to one of them may be stale. Findings are taken out of `in.group`
 * with std::exchange, which makes the order of the helpers matter.
 */
#include "gruppi/contenuto_ricevuto.hpp"

#include <algorithm>

#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/messaggi/annunci.hpp"
#include "gruppi/albero.hpp"
#include "gruppi/avvisi_di_gruppo.hpp"
#include "gruppi/controlli.hpp"
#include "gruppi/etichette_dei_membri.hpp"
#include "gruppi/gestori.hpp"
#include "gruppi/mls/diritti.hpp"
#include "gruppi/mls/membro.hpp"
#include "gruppi/rientri_automatici.hpp"
#include "gruppi/scelta_dei_membri.hpp"
#include "gruppi/scheda_del_gruppo.hpp"
#include "gruppi/scrittura.hpp"
#include "gruppi/seguiti.hpp"
#include "qv/client/messaggi/messaggi_di_gruppo.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/esecuzione/registro.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/store/account/passaggio.hpp"
#include "qv/store/gruppi/messaggi_di_gruppo.hpp"
#include "qv/store/gruppi/nuovo_messaggio_di_gruppo.hpp"
#include "qv/store/messaggi/a_vista.hpp"
#include "qv/store/messaggi/lapidi.hpp"
#include "gruppi/registro_gruppi.hpp"
#include "qv/client/contiene.hpp"

namespace qv::client::gruppi {

namespace {

using TipoDelContenuto = EsitoDelContenuto::Tipo;

std::expected<void, ClientError> saved(store::Store& store, const protocol::GroupInfo& group, std::uint64_t now) {
  return save_group_info(store, group, now);
}

// The choice this device holds to: an accepted change lets it go, the first refused one after
// that fixes the value it had.
std::expected<void, ClientError> hold_screenshot_choice(store::Store& store, const ContenutoRicevuto& in,
                                                        const std::vector<mls::NienteSchermateChange>& changes,
                                                        std::uint64_t now) {
  if (changes.empty()) return {};
  auto record = load_group_info(store, in.group_id, now);
  if (!record) return std::unexpected(record.error());
  for (const auto& c : changes) {
    // With nothing held, a refused change from off to on fixes off; a second refused change from
    // on to off leaves that as it is, because a value is already held. An accepted change clears
    // it, and the next refusal fixes a new one.
    if (c.by_admin) {
      record->schermate_tenute.reset();
    } else if (!record->schermate_tenute) {
      record->schermate_tenute = c.before;
    }
  }
  return saved(store, *record, now);
}

// Each refused change gets its own event, carrying the value that stands. Accepted ones are told
// together, at the end, by comparing the value before this content with the current one.
void tell_screenshot_choice(const ContenutoRicevuto& in, UsciteDelContenuto& out,
                            const std::vector<mls::NienteSchermateChange>& changes, bool before,
                            const protocol::GroupInfo& current) {
  std::string last_accepted;
  for (const auto& c : changes) {
    if (c.by_admin) {
      last_accepted = c.by;
      continue;
    }
    gruppi::annota("«niente schermate» cambiata da chi non amministra: rifiutata");
    out.events.push_back(eventi::GroupNienteSchermate{in.group_id, c.by, current.niente_schermate, true});
    // Only an administering device hands the standing value to the caller to be put back.
    if (current.io_amministro) out.niente_schermate = current.niente_schermate;
  }
  // Two accepted changes that cancel out, on and then off again, give no event. With several
  // accepted changes the last author is named, and with none the name stays empty.
  if (current.niente_schermate != before) {
    out.events.push_back(eventi::GroupNienteSchermate{in.group_id, last_accepted, current.niente_schermate, false});
  }
}

// The labels a commit took away without the right to, as told in this call.
struct TolteSenzaTitolo {
  // `uscenti` before the removals took the leavers off it.
  std::vector<std::string> uscenti;
  // Read and extended by note_removals_by_unconfirmed, so that no label is told twice.
  std::vector<std::string> reported;
};

// Members who said they leave go quietly; the others are told.
std::expected<TolteSenzaTitolo, ClientError> note_removals_without_title(store::Store& store, ContenutoRicevuto& in,
                                                                         UsciteDelContenuto& out, std::uint64_t now) {
  auto first = load_group_info(store, in.group_id, now);
  if (!first) return std::unexpected(first.error());
  TolteSenzaTitolo told{first->uscenti, {}};
  // Empties the list, so whoever needs these removals must read them before this call, as
  // note_commit does.
  for (auto& removal : std::exchange(in.group.removals_by_non_admin, {})) {
    // Loaded again for each removal, because the round before may have saved a shorter `uscenti`.
    auto record = load_group_info(store, in.group_id, now);
    if (!record) return std::unexpected(record.error());
    std::vector<std::string> leavers, others;
    // If labels A and B are removed and only A had said it leaves, A comes off `uscenti` without a
    // word and B goes into the event.
    for (auto& label : removal.removed) (contains(record->uscenti, label) ? leavers : others).push_back(std::move(label));
    if (!leavers.empty()) {
      // Taking the label off means that, should the member come back, a later removal is judged on
      // its own and not excused by the old announcement.
      std::erase_if(record->uscenti, [&](const std::string& l) { return contains(leavers, l); });
      if (auto ok = saved(store, *record, now); !ok) return std::unexpected(ok.error());
    }
    if (!others.empty()) {
      told.reported.insert(told.reported.end(), others.begin(), others.end());
      out.events.push_back(eventi::GroupRemovalSenzaTitolo{in.group_id, std::move(removal.by), std::move(others)});
    }
  }
  return told;
}

// Members gone with a commit whose author nobody has confirmed.
void note_removals_by_unconfirmed(store::Store& store, const ContenutoRicevuto& in, UsciteDelContenuto& out,
                                  TolteSenzaTitolo& told, const protocol::GroupInfo& current) {
  const auto& own_address = in.participant.participant().identity().address;
  for (const auto& author : in.authors) {
    // An author counts as unconfirmed if its leaf failed the check in this commit, or if it was
    // unconfirmed before and this commit did not bring it a new leaf. A renewed leaf that passed
    // clears the old doubt.
    const bool renewed = std::ranges::any_of(in.new_leaves, [&](const auto& m) { return m.device == author.device; });
    const bool unconfirmed = contains(in.leaf_checks.excluded_devices, author.device) ||
                             (contains(in.non_confermate_before, author.device) && !renewed);
    if (!unconfirmed) continue;
    std::vector<std::string> gone;
    for (const auto& m : in.members_before) {
      // Absence is judged by device: a member whose device is still in the group is not gone, even
      // under another label. The author's own device is left out.
      if (m.device == author.device) continue;
      if (std::ranges::any_of(current.members, [&](const auto& c) { return c.device == m.device; })) continue;
      // Passes over announced leavers, labels already told and, through `gone`, a second device of
      // the same label.
      if (contains(told.uscenti, m.label) || contains(told.reported, m.label) || contains(gone, m.label)) continue;
      gone.push_back(m.label);
    }
    if (gone.empty()) continue;
    // Added at once, so that a further unconfirmed author of the same content does not tell these
    // labels again.
    told.reported.insert(told.reported.end(), gone.begin(), gone.end());
    out.events.push_back(eventi::GroupRemovalSenzaTitolo{
        in.group_id, unconfirmed_sender_label(store, author, in.members_before, in.non_confermate_before, own_address),
        std::move(gone)});
  }
}

// Rights and entries changed by someone without the right to change them. An administering
// device puts the rights it holds to back with its own commit.
void note_rewrites_and_entries(ContenutoRicevuto& in, UsciteDelContenuto& out, const protocol::GroupInfo& current) {
  for (auto& c : std::exchange(in.group.admin_changes_by_non_admin, {})) {
    out.events.push_back(eventi::GroupAmministratoriRiscritti{in.group_id, std::move(c.by), std::move(c.admins_before),
                                                              std::move(c.admins_after), c.rule_switched_off});
    // Sets the same output as a refused screenshot change, so both cases reach the caller by one
    // path.
    if (current.io_amministro) out.niente_schermate = current.niente_schermate;
  }
  for (auto& a : std::exchange(in.group.additions_breaking_rule, {})) {
    out.events.push_back(eventi::GroupIngressoSenzaTitolo{in.group_id, std::move(a.by), std::move(a.added)});
  }
  for (auto& a : std::exchange(in.group.own_devices_added_breaking_rule, {})) {
    // An own device is told only when its leaf failed the check; the others are dropped here
    // without an event, since the list has already been emptied.
    if (!contains(in.leaf_checks.excluded_devices, a.member.device)) continue;
    out.events.push_back(
        eventi::GroupIngressoSenzaTitolo{in.group_id, std::move(a.by), {mls::member_label_or_placeholder(a.member)}});
  }
}

// Leaves put back for members who lost their state. A new leaf counts as confirmed when it is the
// one the commit names and passed its check; an unconfirmed one that no administrator put in is a
// removal of the old leaf without title.
std::expected<void, ClientError> note_replacements(store::Store& store, ContenutoRicevuto& in, UsciteDelContenuto& out,
                                                   std::uint64_t now) {
  const auto replacements = std::exchange(in.group.replacements_seen, {});
  if (replacements.empty()) return {};
  auto record = load_group_info(store, in.group_id, now);
  if (!record) return std::unexpected(record.error());
  for (const auto& r : replacements) {
    // Asked before record_ultimo_rientro writes the present time; in the other order this very
    // return would look like an earlier one.
    const bool seconda_volta = re_entered_lately(*record, r.device, now);
    // The old key is recorded as superseded whether or not the new leaf is confirmed.
    push_once(record->chiavi_superate, to_hex(r.old_key));
    record_ultimo_rientro(*record, r.device, now);
    // Device and label must both match: a leaf for the right device under another name is not the
    // one the commit names.
    const bool named = std::ranges::any_of(
        in.new_leaves, [&](const protocol::MemberRef& m) { return m.device == r.device && m.label == r.new_label; });
    // Relies on note_commit having saved the new list of unconfirmed devices before this function
    // loads the record.
    const bool confermata = named && !contains(record->non_confermate, r.device);
    out.events.push_back(
        eventi::GroupSostituzione{in.group_id, r.by, r.replaced_label, confermata, confermata && r.authorised, seconda_volta});
    // One replacement can thus give two events: the replacement, marked as not confirmed, and the
    // removal of the old leaf's label.
    if (!confermata && r.without_admin) {
      out.events.push_back(eventi::GroupRemovalSenzaTitolo{in.group_id, r.by, {r.replaced_label}});
    }
  }
  return saved(store, *record, now);
}

// This device left the tree: told once, by the first commit that did it.
std::expected<void, ClientError> note_eviction(store::Store& store, ContenutoRicevuto& in, UsciteDelContenuto& out,
                                               std::uint64_t now) {
  // Taken out even when this device is still in the tree, so the name cannot be reported with a
  // later eviction.
  const auto remover = std::exchange(in.group.remover, std::nullopt);
  // The tree stays as it was before the commit: the next epoch's secrets are not for us.
  if (!in.group.group.inactive()) return {};
  auto record = load_group_info(store, in.group_id, now);
  if (!record) return std::unexpected(record.error());
  // The stored flag is what makes it told once: further commits find it set and add no event.
  if (record->sfrattato) return {};
  record->sfrattato = true;
  // Saved before the event is added, so a failed save returns without announcing an eviction that
  // was not recorded.
  if (auto ok = saved(store, *record, now); !ok) return ok;
  out.events.push_back(eventi::GroupSfrattato{in.group_id, remover.value_or(""), record->uscito_altrove});
  return {};
}

// The order of the steps matters. Removals without title must be read here before
// note_removals_without_title empties them, and the unconfirmed devices must be saved before
// note_replacements looks them up. note_removals_by_unconfirmed comes after
// note_removals_without_title because it needs the labels already told.
std::expected<void, ClientError> note_commit(store::Store& store, ContenutoRicevuto& in, UsciteDelContenuto& out,
                                             const protocol::GroupInfo& current, std::uint64_t now) {
  if (auto ok = note_eviction(store, in, out, now); !ok) return ok;
  for (auto& entry : std::exchange(in.group.additions, {})) {
    out.events.push_back(eventi::GroupIngresso{in.group_id, std::move(entry.by), std::move(entry.added)});
  }
  // Loaded only now, since note_eviction may have saved a change to the same record.
  auto record = load_group_info(store, in.group_id, now);
  if (!record) return std::unexpected(record.error());
  auto gone = removed_members(in.members_before, in.participant.participant().identity().label, record->uscenti,
                              current.members);
  // Whoever was taken out without the right to do it is not counted as removed.
  std::erase_if(gone, [&](const protocol::MemberRef& m) {
    return std::ranges::any_of(in.group.removals_by_non_admin,
                               [&](const mls::Removal& r) { return contains(r.removed, mls::member_label_or_placeholder(m)); });
  });
  // The record is loaded again after this step, so that the save below does not rest on the copy
  // from before it.
  if (!gone.empty()) {
    if (auto ok = record_removed_members(store, in.group_id, gone, now); !ok) return ok;
  }
  // The leaves that failed their check stay unconfirmed until a later commit clears them.
  auto again = load_group_info(store, in.group_id, now);
  if (!again) return std::unexpected(again.error());
  for (const auto& text : in.leaf_checks.refusal_texts) out.events.push_back(eventi::KtFailure{text});
  std::vector<Uuid> still;
  // Of three unconfirmed devices, one that left the group and one with a new leaf drop off, and
  // the third, present and unchanged, stays. If the new leaf failed its check, the next loop puts
  // its device back.
  for (const auto& device : again->non_confermate) {
    const bool present = std::ranges::any_of(current.members, [&](const auto& m) { return m.device == device; });
    const bool renewed = std::ranges::any_of(in.new_leaves, [&](const auto& m) { return m.device == device; });
    if (present && !renewed) still.push_back(device);
  }
  for (const auto& device : in.leaf_checks.excluded_devices) {
    if (!contains(still, device)) still.push_back(device);
  }
  again->non_confermate = std::move(still);
  if (auto ok = saved(store, *again, now); !ok) return ok;
  if (auto ok = note_replacements(store, in, out, now); !ok) return ok;

  auto told = note_removals_without_title(store, in, out, now);
  if (!told) return std::unexpected(told.error());
  note_removals_by_unconfirmed(store, in, out, *told, current);
  note_rewrites_and_entries(in, out, current);
  return {};
}

// A leave announced by the member itself, or its refusal to be added; the member with the
// smallest other label removes it.
std::expected<void, ClientError> note_leave(store::Store& store, ContenutoRicevuto& in, UsciteDelContenuto& out,
                                            const protocol::MemberRef& sender, const std::string& label,
                                            bool unconfirmed, bool refusal, std::uint64_t now) {
  const auto& me = in.participant.participant().identity();
  // An unconfirmed sender can speak only for its own leaf, matched by device and identity. A
  // confirmed one speaks for every leaf under its label, so all devices of that member go
  // together.
  auto leaver = leaver_records_to_remove(
      mls::group_members(in.group),
      [&](const protocol::MemberRef& m) {
        return unconfirmed ? (m.device == sender.device && m.identity == sender.identity) : m.label == label;
      },
      me.label);
  const bool i_remove = !leaver.empty();
  // The label of an unconfirmed leaf proves nothing, so no leaver is recorded and neither a notice
  // nor an event is made; at most the leaf itself is removed.
  if (unconfirmed) {
    if (i_remove) out.removal = std::move(leaver);
    return {};
  }
  // The leave came from another device of the same account: the user has left the group elsewhere,
  // and this device is to know it.
  const bool elsewhere = sender.address == me.address && sender.device != me.device;
  auto record = load_group_info(store, in.group_id, now);
  if (!record) return std::unexpected(record.error());
  bool changed = false;
  // Listed once however often the leave is announced. note_removals_without_title later uses this
  // list to let the removal pass quietly.
  if (std::ranges::find(record->uscenti, label) == record->uscenti.end()) {
    record->uscenti.push_back(label);
    changed = true;
  }
  if (elsewhere && !record->uscito_altrove) {
    record->uscito_altrove = true;
    changed = true;
  }
  if (hold_departed_admin(in.group, *record, label)) changed = true;
  if (changed) {
    if (auto ok = saved(store, *record, now); !ok) return ok;
  }
  // Both names are dropped, the current label and the placeholder derived from the address,
  // because the member may have been recorded under either.
  if (auto ok = forget_removed_labels(store, in.group_id,
                                      {label, protocol::placeholder_username_for_address(sender.address)}, now);
      !ok) {
    return ok;
  }
  // A leave from our own other device gets no notice in the conversation; the event below carries
  // `elsewhere` instead.
  if (!elsewhere) {
    using TipoDiAvviso = protocol::AvvisoDiGruppo::Tipo;
    auto kept = store_group_notice(store, in.group_id,
                                   {refusal ? TipoDiAvviso::Rifiuto : TipoDiAvviso::Uscita, label, std::nullopt},
                                   false, now);
    if (!kept) return std::unexpected(kept.error());
  }
  out.events.push_back(eventi::GroupLeft{in.group_id, label, elsewhere, refusal && !elsewhere});
  // Set last, after the record, the forgotten labels and the notice have been written, so an error
  // on the way asks for no removal.
  if (i_remove) out.removal = std::move(leaver);
  return {};
}

std::expected<void, ClientError> store_message(Engine& engine, store::Store& store, ContenutoRicevuto& in,
                                               UsciteDelContenuto& out, const mls::GroupBody& body,
                                               const std::string& label, std::uint64_t now) {
  // A message is known by group, sender label and uid together, so the same uid from another
  // member is still a new message. A repeat counts as handled and gives neither a row nor an
  // event.
  auto seen = client_result(store::group_incoming_uid_seen<CodiceDelMessaggioDiGruppo>(store, in.group_id, label, body.uid));
  if (!seen) return std::unexpected(seen.error());
  if (*seen) {
    gruppi::annota("un messaggio di gruppo gia arrivato e arrivato di nuovo: non si scrive due volte");
    return {};
  }
  if (auto ended = typing_ended_by_message(engine, in.group_id, label)) out.events.push_back(std::move(*ended));
  store::NewGroupMessage message;
  message.group_id = in.group_id;
  message.sender = label;
  message.body = body.text;
  message.uid = body.uid;
  message.attachment = body.attachment;
  message.reply_to = body.reply_to;
  message.sondaggio = body.sondaggio;
  message.archive_recipients = body.archive_recipients;
  message.forwarded = body.forwarded;
  message.state = "ricevuto";
  // The time is that of arrival on this device, not one claimed by the sender.
  message.at_ms = now;
  message.da_annunciare = true;
  auto row = client_result(store::group_message_insert(store, message, std::nullopt, false, false, now));
  if (!row) return std::unexpected(row.error());
  // Our own limited-view photo sent from another device of ours counts as opened here.
  if (body.attachment && body.attachment->visioni &&
      in.application->sender.address == in.participant.participant().identity().address) {
    if (auto own = client_result(store::a_vista_own_group_copy(store, in.group_id, *row)); !own) {
      return std::unexpected(own.error());
    }
  }
  if (auto dropped = client_result(drop_announced_marks(engine, store)); !dropped) {
    return std::unexpected(dropped.error());
  }
  // Carries the id of the inserted row, so it can only be built after the insert, and the steps in
  // between can still fail without an event going out.
  out.events.push_back(eventi::GroupMessage{in.group_id, label, body.text, *row});
  return {};
}

Result<EsitoDelContenuto> note_application(Engine& engine, store::Store& store, ContenutoRicevuto& in, UsciteDelContenuto& out,
                                           const protocol::GroupInfo& current, std::uint64_t now) {
  const auto& sender = in.application->sender;
  const auto& body = in.application->body;
  // The two outcomes differ only in the last flag. A message from a blocked or revoked sender is
  // Done as well, not something to retry, because the MLS state that consumed it is already saved.
  const Result<EsitoDelContenuto> done = EsitoDelContenuto{TipoDelContenuto::Done, current.epoch, false};
  const Result<EsitoDelContenuto> stopped = EsitoDelContenuto{TipoDelContenuto::Done, current.epoch, true};

  auto record = load_group_info(store, in.group_id, now);
  if (!record) return std::unexpected(record.error());
  const bool unconfirmed = contains(record->non_confermate, sender.device);
  const auto& own_address = in.participant.participant().identity().address;
  // An unconfirmed sender is not shown under the label its leaf carries; the name then comes from
  // unconfirmed_sender_label, which is also given the member list and the other unconfirmed
  // devices.
  const std::string label =
      unconfirmed ? unconfirmed_sender_label(store, sender, current.members, record->non_confermate, own_address)
                  : mls::member_label_or_placeholder(sender);

  // The block and revocation checks stand before the first write of this function, so such a
  // sender can neither clear a request nor leave a row, a typing sign or a control.
  auto blocked = sender_blocked_or_severed(store, sender);
  if (!blocked) return std::unexpected(blocked.error());
  if (*blocked) return stopped;
  if (in.sender_revoked) {
    gruppi::annota("messaggio di gruppo da un dispositivo revocato, non mostrato");
    return stopped;
  }
  // With `in.own_device` set and the sender confirmed, a pending request is cleared here too, and
  // the group is told as changed. An unconfirmed leaf cannot do this.
  if (in.own_device && is_populated(*record) && record->richiesta_da && !unconfirmed) {
    record->richiesta_da.reset();
    if (auto ok = saved(store, *record, now); !ok) return std::unexpected(ok.error());
    out.events.push_back(eventi::GroupChanged{in.group_id, current.members.size(), current.epoch});
  }

  if (!body.controllo) {
    // Content wins over a typing sign when a body has both. A body with no content, no typing sign
    // and no control is done without a trace.
    if (group_body_has_content(body)) {
      if (auto ok = store_message(engine, store, in, out, body, label, now); !ok) return std::unexpected(ok.error());
    } else if (body.scrittura) {
      auto typing = typing_notice_received(engine, store, in.group_id, sender, label, body.scrittura->quando_ms,
                                           body.scrittura->attiva);
      if (!typing) return std::unexpected(typing.error());
      if (*typing) out.events.push_back(std::move(**typing));
    }
    return done;
  }
  using C = mls::ControlloGruppo;
  const auto& action = body.controllo->value;
  // Handled before the filter on unconfirmed leaves, because note_leave treats such senders in its
  // own way.
  if (const auto* leave = std::get_if<C::Esco>(&action)) {
    if (auto ok = note_leave(store, in, out, sender, label, unconfirmed, leave->rifiuto, now); !ok) {
      return std::unexpected(ok.error());
    }
    return done;
  }
  // From an unconfirmed leaf only a rename, an image or an unknown control goes on to
  // apply_group_control. Anything else is dropped, yet reported as Done so that it is not tried
  // again.
  if (unconfirmed && !std::holds_alternative<C::Rinomina>(action) && !std::holds_alternative<C::Immagine>(action) &&
      !std::holds_alternative<C::Ignoto>(action)) {
    gruppi::annota("gesto a nome di un altro da una foglia non confermata: ignorato");
    return done;
  }
  const ControlloApplicato at{in.group_id, in.group, in.participant, label, now};
  if (auto ok = apply_group_control(store, at, *body.controllo, out.events, out.replaced_image); !ok) {
    return std::unexpected(ok.error());
  }
  return done;
}

}  // namespace

// body_has_content is not told about polls, so a poll is checked apart: one without text or
// attachment still counts as content.
bool group_body_has_content(const mls::GroupBody& body) {
  return store::body_has_content(body.text, body.attachment.has_value(), std::nullopt) || body.sondaggio.has_value();
}

// Works by label, not by device: a member with two devices who loses one is not removed, since the
// other still carries the label. For a member who is really gone, the result has one entry for
// each of its devices.
std::vector<protocol::MemberRef> removed_members(const std::vector<protocol::MemberRef>& before,
                                                 std::string_view own_label, const std::vector<std::string>& uscenti,
                                                 const std::vector<protocol::MemberRef>& current) {
  auto same_leaf = [&](const protocol::MemberRef& m) {
    return std::ranges::any_of(current, [&](const auto& c) {
      return c.device == m.device && c.address == m.address && c.role == m.role;
    });
  };
  std::vector<protocol::MemberRef> out;
  for (const auto& m : before) {
    if (m.label == own_label) continue;
    if (std::ranges::find(uscenti, m.label) != uscenti.end()) continue;
    if (std::ranges::any_of(current, [&](const auto& c) { return c.label == m.label; })) continue;
    // A leaf with the same device, address and role under a new label means a rename, not a
    // removal. One such leaf among those that bore the old label is enough to clear all of them.
    const bool relabelled = std::ranges::any_of(before, [&](const auto& b) { return b.label == m.label && same_leaf(b); });
    if (relabelled) continue;
    out.push_back(m);
  }
  return out;
}

std::expected<EsitoDelContenuto, ClientError> apply_group_content(Engine& engine, store::Store& store,
                                                                 ContenutoRicevuto& in, UsciteDelContenuto& out) {
  const auto now = engine.orologio->unix_ms();
  auto passaggio = client_result(store::stato_passaggio_get(store));
  if (!passaggio) return std::unexpected(passaggio.error());
  // While the account is moving to another device nothing may be written, so this check comes
  // before the MLS state is saved.
  if (passaggio->in_corso()) {
    return std::unexpected(client_error_from_store(store::StoreError(store::StoreError::Kind::DeviceMoveInProgress)));
  }
  auto written = save_mls_state(store, in.participant, false);
  if (!written) return std::unexpected(written.error());
  // The state was not written, so nothing else is either: the content comes back as Retry, with
  // epoch 0 and no events.
  if (!written->scritto()) return EsitoDelContenuto{TipoDelContenuto::Retry, 0, false};

  // Read before group_info_for_mls_group brings the record up to date; afterwards the earlier
  // screenshot choice could no longer be compared.
  auto before = load_group_info(store, in.group_id, now);
  if (!before) return std::unexpected(before.error());
  const auto screenshot_changes = std::exchange(in.group.niente_schermate_changes, {});
  // The held choice has to be in the store before group_info_for_mls_group works out the current
  // record from it; the telling comes after, as it needs that result.
  if (auto ok = hold_screenshot_choice(store, in, screenshot_changes, now); !ok) return std::unexpected(ok.error());

  auto name = load_group_info_bare(store, in.group_id);
  if (!name) return std::unexpected(name.error());
  auto current = group_info_for_mls_group(store, in.participant, in.group, *name, now);
  if (!current) return std::unexpected(current.error());
  tell_screenshot_choice(in, out, screenshot_changes, before->niente_schermate, *current);

  // Content without an application message is a commit. Its own events are added first and the
  // general GroupChanged last, with the member count and epoch after the commit.
  if (!in.application) {
    if (auto ok = note_commit(store, in, out, *current, now); !ok) return std::unexpected(ok.error());
    out.events.push_back(eventi::GroupChanged{in.group_id, current->members.size(), current->epoch});
    return EsitoDelContenuto{TipoDelContenuto::Done, current->epoch, false};
  }
  return note_application(engine, store, in, out, *current, now);
}

}  // namespace qv::client::gruppi
