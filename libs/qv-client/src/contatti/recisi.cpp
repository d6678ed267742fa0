/*
 * Applies the account's decisions to sever, restore, destroy or clear a conversation, and lists
 * severed contacts with the days they have left. The decisions share one path: the store is locked
 * for the transaction and the reads around it, the lock is released, and only then are files
 * dropped and the account's other devices told. A state that cannot be sent is queued in the
 * store. When severing, destroying or clearing returns false, the other devices are told nothing.
 * Expiry uses the same destroying transaction as an immediate destruction, but sends nothing.
 */
#include "contatti/recisi.hpp"

#include <algorithm>
#include <limits>

#include "contatti/registro.hpp"
#include "qv/client/allegati.hpp"
#include "contatti/codice_ricordato.hpp"
#include "contatti/stato_dell_area.hpp"
#include "contatti/primo_contatto.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/indirizzi.hpp"
#include "qv/client/messaggi/messaggi_di_gruppo.hpp"
#include "qv/client/porte.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/protocol/nomi_e_link/link_gruppo.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/regole/testo/caratteri.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/account/notifiche.hpp"
#include "qv/store/allegati/riferimenti.hpp"
#include "qv/store/allegati/ritiri.hpp"
#include "qv/store/base/svuotamento.hpp"
#include "qv/store/contatti/aggiornamenti_contatti.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/contatti/discrezione.hpp"
#include "qv/store/gruppi/gruppi.hpp"
#include "errore/esiti.hpp"
#include "qv/client/satura.hpp"

namespace qv::client {
namespace {

using protocol::MessageBody;
using Stato = protocol::MessageBody::StatoConversazione;

// A new decision is later than every stored one.
std::uint64_t decision_time(std::uint64_t now_ms, std::optional<std::uint64_t> stored) {
  // With 1000 stored and the clock at 900 the result is 1001; with the clock at 2000 it is 2000.
  // The sum saturates, so a stored time at the maximum does not wrap round to 0.
  return stored ? std::max(now_ms, saturating_add(*stored, 1)) : now_ms;
}

std::vector<std::string> attachment_ids(const std::vector<store::StoredMessage>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) {
    const auto& s = m.message;
    for (auto& id : store::attachment_ids_of_body(s.attachment, s.a_vista_rif, s.anteprima, s.speciale)) {
      out.push_back(std::move(id));
    }
  }
  return out;
}

// Then the files that nothing names any more go, outside the hold.
void forget_attachments(Engine& engine, const std::vector<std::string>& ids) {
  {
    // The inner block frees the store before the media are dropped. A failed delete is passed
    // over, so one id does not stop the rest.
    auto store = engine.store.lock();
    for (const auto& id : ids) (void)store::delete_da_ritirare(*store, id);
  }
  (void)drop_unreferenced_media(engine, ids);
}

// For when no contact is at hand to read flags from: pinned, blocked and the others keep their
// defaults, so a caller that needs one sets it afterwards.
Stato without_contact(std::string_view peer, std::uint64_t deciso_at_ms, protocol::Recisione recisione) {
  Stato out;
  out.peer = std::string(peer);
  out.deciso_at_ms = deciso_at_ms;
  out.recisione = recisione;
  return out;
}

}  // namespace

// Carries the whole state of the conversation, stamped with a time the caller chooses. Callers
// that sever, lift or clear add recisione or svuotata to the returned body.
Stato conversation_sync_body(const protocol::Contact& contact, std::uint64_t deciso_at_ms) {
  Stato out;
  out.peer = protocol::address_to_text(contact.address);
  out.pinned = contact.pinned;
  out.muted_until_ms = contact.muted_until_ms;
  out.archived = contact.archived;
  out.blocked = contact.blocked;
  out.pausa_fino_ms = contact.pausa_fino_ms;
  out.accettata = !contact.richiesta;
  // Set only for a refused request. With richiesta and rifiutata both true, accettata is false and
  // rifiutata true; a rifiutata left on an accepted contact is not passed on.
  if (contact.richiesta && contact.rifiutata) out.rifiutata = true;
  out.deciso_at_ms = deciso_at_ms;
  return out;
}

namespace {

// Blocking: the contacts area's decisions come from the facade's threads, never from the
// client's runtime, on which the send itself runs.
template <class T>
std::expected<T, ClientError> run_to_completion(Engine& engine, boost::asio::awaitable<std::expected<T, ClientError>> work) {
  // The runtime is copied out so that its lock is not held while the work runs. Without a runtime
  // the work is never started and the result is non_connesso, which the sync functions below
  // answer by queueing.
  const auto runtime = *engine.runtime.lock();
  if (!runtime) return std::unexpected(errore<Codice::non_connesso>());
  return esecuzione::block_on(*runtime, std::move(work));
}

// The last resort of the sync functions: they have no result to carry an error, so a failure to
// queue ends in the log.
void remember_for_own_devices(Engine& engine, const MessageBody& message) {
  auto store = engine.store.lock();
  if (auto queued = store::stati_per_i_miei_push(*store, message); !queued) {
    contatti::annota(esecuzione::Livello::Avviso, "uno stato per i miei dispositivi non si ricorda",
                 {{"errore", queued.error().text()}});
  }
}

}  // namespace

void sync_state_to_own_devices(Engine& engine, Stato body) {
  const MessageBody message{std::move(body)};
  if (run_to_completion(engine, engine.own_devices->send_to_own_devices(engine, message, std::nullopt))) return;
  remember_for_own_devices(engine, message);
}

// The test asks whether a value came back, not what it is. On failure the queued message is
// rebuilt from the same contact and time.
void sync_contact_state_to_own_devices(Engine& engine, const protocol::Contact& contact, std::uint64_t at_ms) {
  if (run_to_completion(engine, engine.own_devices->send_conversation_state(engine, contact, at_ms))) return;
  remember_for_own_devices(engine, MessageBody{conversation_sync_body(contact, at_ms)});
}

std::expected<bool, ClientError> sever_contact(Engine& engine, std::string_view peer) {
  primo_contatto_after_sever(engine);
  auto address = parse_address(peer);
  if (!address) return std::unexpected(address.error());
  {
    auto own = store::identity_load(*engine.store.lock());
    if (!own) {
      if (own.error().kind == store::StoreError::Kind::NoIdentity) return std::unexpected(errore<Codice::non_registrato>());
      return from_store(own.error());
    }
    if (own->address == *address) return std::unexpected(errore<Codice::contatto_sconosciuto>(peer));
  }
  // Two times travel separately: now is when the severance begins, decided orders it against
  // earlier decisions. With now at 1000 and a stored decision at 5000, decided becomes 5001 while
  // the severance still dates from 1000.
  const std::uint64_t now = engine.orologio->unix_ms();
  std::uint64_t decided = now;
  std::optional<protocol::Contact> after;
  {
    // One hold covers the check, the transaction and the reread, so the body sent later shows the
    // contact as this transaction left it.
    auto store = engine.store.lock();
    auto contact = store::get_contact(*store, *address);
    if (!contact) return from_store(contact.error());
    if (!*contact) return std::unexpected(errore<Codice::contatto_sconosciuto>(peer));
    auto stored = store::reciso_deciso_at(*store, *address);
    if (!stored) return from_store(stored.error());
    decided = decision_time(now, *stored);
    auto applied = store::recisione_applica_tx(*store, *address, now, decided);
    if (!applied) return from_store(applied.error());
    if (!*applied) return false;
    auto reread = store::get_contact(*store, *address);
    if (!reread) return from_store(reread.error());
    after = std::move(*reread);
  }
  engine.dintorni_del_blocco->drop_direct_delivery_contact(engine, *address);
  if (after) {
    Stato body = conversation_sync_body(*after, decided);
    // The flags after the time tell the three cases apart: the first is set when a severance is
    // lifted, the second when it is destroyed, and neither while it is in force.
    body.recisione = protocol::Recisione{now, false, false};
    sync_state_to_own_devices(engine, std::move(body));
  }
  push_event(engine, eventi::RegistroChiamateCambiato{});
  return true;
}

std::expected<store::RestoreOutcome, ClientError> restore_severed(Engine& engine, std::string_view peer) {
  auto address = parse_address(peer);
  if (!address) return std::unexpected(address.error());
  const std::uint64_t now = engine.orologio->unix_ms();
  store::Reciso record;
  std::uint64_t decided = now;
  store::RestoreOutcome outcome{};
  std::optional<protocol::Contact> contact;
  {
    auto store = engine.store.lock();
    auto row = store::reciso_get(*store, *address);
    if (!row) return from_store(row.error());
    if (!*row) return store::RestoreOutcome::NotSevered;
    record = std::move(**row);
    // Not earlier than the stored decision even if the clock went back: now at 900 with 1000
    // stored gives 1000.
    decided = std::max(now, record.deciso_at_ms);
    auto lifted = store::reciso_ripristina_tx(*store, *address, decided);
    if (!lifted) return from_store(lifted.error());
    outcome = *lifted;
    auto read = store::get_contact(*store, *address);
    if (!read) return from_store(read.error());
    contact = std::move(*read);
  }
  if (outcome != store::RestoreOutcome::Restored && outcome != store::RestoreOutcome::LiftedWithoutContact) {
    return outcome;
  }
  const protocol::Recisione lifted{record.dal_ms, true, false};
  // Without a contact there are no flags to send, so the other devices get just the peer, the time
  // and the lifting.
  if (contact) {
    Stato body = conversation_sync_body(*contact, contact->stato_at_ms.value_or(decided));
    body.recisione = lifted;
    sync_state_to_own_devices(engine, std::move(body));
  } else {
    sync_state_to_own_devices(engine, without_contact(peer, decided, lifted));
  }
  return outcome;
}

std::expected<bool, ClientError> destroy_severed_now(Engine& engine, std::string_view peer) {
  auto address = parse_address(peer);
  if (!address) return std::unexpected(address.error());
  const std::uint64_t now = engine.orologio->unix_ms();
  store::Reciso record;
  std::uint64_t decided = now;
  std::vector<store::StoredMessage> destroyed;
  {
    auto store = engine.store.lock();
    auto row = store::reciso_get(*store, *address);
    if (!row) return from_store(row.error());
    // Already destroyed: nothing to do and nothing to tell.
    if (!*row || (*row)->distrutto == store::kRecisoDistrutto) return false;
    record = std::move(**row);
    decided = std::max(now, record.deciso_at_ms);
    auto gone = store::reciso_distruggi_tx(*store, *address, decided);
    if (!gone) return from_store(gone.error());
    // No value means that nothing was destroyed. A present but empty list does count: it names no
    // files, yet the other devices are still told.
    if (!*gone) return false;
    destroyed = std::move(**gone);
  }
  forget_attachments(engine, attachment_ids(destroyed));
  Stato body = without_contact(peer, decided, protocol::Recisione{record.dal_ms, false, true});
  // No contact is read here, so the flag is set by hand; otherwise the default would go out.
  body.blocked = true;
  sync_state_to_own_devices(engine, std::move(body));
  return true;
}

std::expected<bool, ClientError> clear_chat(Engine& engine, std::string_view peer) {
  auto address = parse_address(peer);
  if (!address) return std::unexpected(address.error());
  store::ClearResult cleared;
  std::optional<protocol::Contact> after;
  {
    auto store = engine.store.lock();
    auto contact = store::get_contact(*store, *address);
    if (!contact) return from_store(contact.error());
    if (!*contact) return std::unexpected(errore<Codice::contatto_sconosciuto>(peer));
    auto severed = store::reciso_exists(*store, protocol::address_to_text(*address));
    if (!severed) return from_store(severed.error());
    // A severed conversation is left as it is, with no error.
    if (*severed) return false;
    auto done = store::conversation_clear_until_tx(*store, *address, std::nullopt);
    if (!done) return from_store(done.error());
    cleared = std::move(*done);
    auto reread = store::get_contact(*store, *address);
    if (!reread) return from_store(reread.error());
    after = std::move(*reread);
  }
  forget_attachments(engine, attachment_ids(cleared.deleted_messages));
  if (after) {
    // The flags get no new time from a clearing: the contact's own stato_at_ms goes out again, or
    // 0 when it has none, and the clearing travels in svuotata.
    Stato body = conversation_sync_body(*after, after->stato_at_ms.value_or(0));
    body.svuotata = std::move(cleared.svuotamento);
    sync_state_to_own_devices(engine, std::move(body));
  }
  push_event(engine, eventi::RegistroChiamateCambiato{});
  return true;
}

// Unlike in clear_chat, a missing group gives false and not an error. The ids are taken from the
// deleted records under the lock, and the files are dropped after it.
std::expected<bool, ClientError> clear_group_chat(Engine& engine, std::string_view group_id) {
  std::vector<std::string> ids;
  Stato body;
  {
    auto store = engine.store.lock();
    auto group = store::group_get(*store, group_id);
    if (!group) return from_store(group.error());
    if (!*group) return false;
    auto done = store::group_clear_until_tx<CodiceDelMessaggioDiGruppo>(*store, group_id, std::nullopt);
    if (!done) return from_store(done.error());
    for (const auto& gone : done->deleted_group_messages) {
      for (auto& id : CodiceDelMessaggioDiGruppo::attachment_ids(gone.record)) ids.push_back(std::move(id));
    }
    body.svuotata = std::move(done->svuotamento);
  }
  forget_attachments(engine, ids);
  // There is no contact to describe, so the body is filled by hand, with the group id in both peer
  // and gruppo.
  body.peer = std::string(group_id);
  body.gruppo = std::string(group_id);
  body.deciso_at_ms = engine.orologio->unix_ms();
  sync_state_to_own_devices(engine, std::move(body));
  push_event(engine, eventi::RegistroChiamateCambiato{});
  return true;
}

// Destroys the severed contacts whose time has run out and returns how many. The lock is taken
// anew for each, so the store is free between two contacts and before their files are dropped. A
// store error ends the pass, and the contacts before it stay destroyed.
std::expected<std::uint64_t, ClientError> scadi_recisi(Engine& engine) {
  const std::uint64_t now = engine.orologio->unix_ms();
  std::vector<std::string> due;
  {
    auto store = engine.store.lock();
    auto listed = store::recisi_scaduti(*store, now);
    if (!listed) return from_store(listed.error());
    due = std::move(*listed);
  }
  std::uint64_t count = 0;
  for (const auto& text : due) {
    auto address = parse_address(text);
    if (!address) continue;
    std::vector<store::StoredMessage> destroyed;
    {
      auto store = engine.store.lock();
      auto gone = store::reciso_distruggi_tx(*store, *address, now);
      if (!gone) return from_store(gone.error());
      // The lock was free since the listing, so the contact may have been restored or destroyed
      // meanwhile; then it is not counted.
      if (!*gone) continue;
      destroyed = std::move(**gone);
    }
    // Each device destroys by the same severance time: nothing is sent to our devices.
    forget_attachments(engine, attachment_ids(destroyed));
    ++count;
  }
  return count;
}

std::expected<std::uint64_t, ClientError> expire_severed_command(Engine& engine) {
  auto count = scadi_recisi(engine);
  if (!count) return count;
  {
    auto store = engine.store.lock();
    if (auto pruned = store::discrezione_reconcile(*store); !pruned) return from_store(pruned.error());
  }
  // Reading the counter and setting it to 0 is one atomic step, so an increase from another thread
  // is not lost in between. If 2 go now and the counter holds 3, the answer is 5. A failed
  // reconcile returns earlier and leaves the counter as it was.
  return *count + stato_di(engine.contatti).recisi_distrutti.exchange(0);
}

SeveredContact severed_contact_record(const protocol::Contact& contact, std::uint64_t dal_ms, std::uint64_t now_ms) {
  SeveredContact out{protocol::address_to_text(contact.address),
                     contact.username,
                     contact.nome_mostrato,
                     store::contact_name_cut(contact),
                     contact.soprannome,
                     protocol::placeholder_tag_for_address(contact.address),
                     dal_ms,
                     saturating_add(dal_ms, store::kGraziaRecisoMs),
                     0};
  // Guards the unsigned subtraction, which would wrap for a past expiry; giorni_rimasti then stays
  // 0.
  if (out.scade_ms > now_ms) {
    const std::uint64_t left = out.scade_ms - now_ms;
    // Part of a day counts as a whole one: 2 * kGiornoMs + 1 left gives 3, exactly 2 * kGiornoMs
    // gives 2. So 0 appears only once the time is up.
    const std::uint64_t days = left / kGiornoMs + (left % kGiornoMs != 0 ? 1 : 0);
    out.giorni_rimasti = static_cast<std::uint32_t>(std::min<std::uint64_t>(days, std::numeric_limits<std::uint32_t>::max()));
  }
  return out;
}

std::expected<std::vector<SeveredContact>, ClientError> contatti_recisi(Engine& engine) {
  const std::uint64_t now = engine.orologio->unix_ms();
  auto listed = store::recisi_with_contacts(*engine.store.lock());
  if (!listed) return from_store(listed.error());
  std::vector<SeveredContact> out;
  for (const auto& [contact, reciso] : *listed) out.push_back(severed_contact_record(contact, reciso.dal_ms, now));
  return out;
}

namespace {

bool looks_like_group_link(std::string_view text) {
  return text.starts_with(protocol::kGroupLinkLongPrefix) || text.starts_with(protocol::kGroupLinkCompactPrefix) ||
         text.starts_with("qvg2.");
}

}  // namespace

std::expected<std::optional<RecisoDellInvito>, ClientError> invite_severed_contact(Engine& engine,
                                                                                   std::string_view text) {
  // The text is tried as a group link, then as a remembered dictated code, then as a plain invite.
  // The result is empty when it does not parse or its address has no severance record. A group
  // prefix settles the form: if the link does not parse, the other two are not tried.
  const std::string_view trimmed = regole::trim_white_space(text);
  std::string invite_text;
  std::optional<std::string> recalled;
  if (looks_like_group_link(trimmed)) {
    auto link = protocol::parse_group_link(trimmed);
    if (!link) return std::nullopt;
    invite_text = protocol::invite_to_text(link->invito);
  } else if ((recalled = engine.contatti.recall_dictated_code(trimmed, engine.orologio->unix_ms()))) {
    // Copied, not moved, because the recalled code is also handed back in the result.
    invite_text = *recalled;
  } else {
    invite_text = std::string(trimmed);
  }
  auto invite = protocol::parse_invite(invite_text);
  if (!invite) return std::nullopt;
  const std::uint64_t now = engine.orologio->unix_ms();
  auto store = engine.store.lock();
  auto record = store::reciso_get(*store, invite->address);
  if (!record) return from_store(record.error());
  if (!*record) return std::nullopt;
  RecisoDellInvito out{(*record)->peer, std::nullopt, std::move(recalled)};
  // The record outlives the destruction, so the address is still recognised, but no contact
  // details go with it.
  if ((*record)->distrutto == store::kRecisoDistrutto) return out;
  auto contact = store::get_contact(*store, invite->address);
  if (!contact) return from_store(contact.error());
  if (*contact) out.contatto = severed_contact_record(**contact, (*record)->dal_ms, now);
  return out;
}

namespace {
class ScadenzaDeiRecisi final : public SeveredExpiry {
 public:
  // The client:: prefix reaches the free function; without it the name would find this method,
  // which would call itself without end.
  std::expected<std::uint64_t, ClientError> scadi_recisi(Engine& engine) override { return client::scadi_recisi(engine); }
};
}  // namespace

std::shared_ptr<SeveredExpiry> severed_expiry() { return std::make_shared<ScadenzaDeiRecisi>(); }

// Works on a store the caller already holds. A request, a blocked contact or a missing one is not
// live, and a severance record counts by its presence alone, even after destruction.
store::Result<bool> live_contact_in_store(store::Store& store, const protocol::IdentityAddress& peer) {
  QV_TRY(auto contact, store::get_contact(store, peer));
  if (!contact || contact->richiesta || contact->blocked) return false;
  QV_TRY(auto severed, store::reciso_get(store, peer));
  return !severed.has_value();
}

}  // namespace qv::client
