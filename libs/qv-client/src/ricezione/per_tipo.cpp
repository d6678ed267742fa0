/*
 * Turns a decrypted one-to-one message into store writes, events and follow-up actions.
 * act_on_body visits the body with a PerTipo made for that single call, and the overload for its
 * kind writes through the store, hands an action back to the caller, or drops the message. Kinds
 * that become conversation rows converge on store_received_message. A drop is a success that still
 * carries the gossip, while a failed store call comes back as an error, so the two must not be
 * confused. Sync builds its outcome by hand instead of through the Ricevuto helpers.
 */
#include "per_tipo.hpp"

#include <algorithm>

#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/indirizzi.hpp"
#include "qv/client/messaggi/annunci.hpp"
#include "qv/client/messaggi/corpi.hpp"
#include "qv/client/messaggi/righe.hpp"
#include "qv/client/porte.hpp"
#include "ricezione/chiamate.hpp"
#include "ricezione/copia_del_fratello.hpp"
#include "ricezione/impostazioni_della_conversazione.hpp"
#include "ricezione/modifica.hpp"
#include "ricezione/seguito.hpp"
#include "ricezione/stato_dai_fratelli.hpp"
#include "qv/client/storie.hpp"
#include "qv/esecuzione/registro.hpp"
#include "qv/protocol/fiducia/dispositivo.hpp"
#include "qv/protocol/uno_a_uno/fallback.hpp"
#include "qv/store/account/dispositivi.hpp"
#include "qv/store/account/passa_dal_server.hpp"
#include "qv/store/account/notifiche.hpp"
#include "qv/store/account/scarto.hpp"
#include "qv/store/contatti/aggiornamenti_contatti.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/contatti/conversazione.hpp"
#include "qv/store/contatti/impostazioni_conversazione.hpp"
#include "qv/store/messaggi/lapidi.hpp"
#include "qv/store/messaggi/nuovi_messaggi.hpp"
#include "qv/store/messaggi/righe.hpp"
#include "sessioni.hpp"
#include "annotatore.hpp"

namespace qv::client::ricezione {

namespace {

using B = protocol::MessageBody;

// 24 × 60 × 60 × 1000 milliseconds: how far back NonSiApre looks for a handshake sent to the
// device.
constexpr std::uint64_t kUnGiornoMs = 86'400'000;
constexpr std::string_view kUnTuoDispositivo = "un tuo dispositivo";

// Carries an error across result types, whatever T was. Call it only after testing that the result
// failed, since it reads error() unconditionally and moves it out.
template <class T>
std::expected<ProcessOutcome, ClientError> fail(std::expected<T, ClientError>& result) {
  return std::unexpected(std::move(result).error());
}

// An absent event is not a failure: it becomes a plain drop, so the gossip still reaches the
// caller.
ProcessOutcome with_optional_event(const Ricevuto& r, std::optional<ClientEvent> event) {
  return event ? r.with_event(std::move(*event)) : r.dropped();
}

// Holds references to the received message and its body, so it must not outlive the visit. The
// sender's address is turned into text once, for the events.
class PerTipo {
 public:
  PerTipo(const Ricevuto& r, const B& body) : r_(r), body_(body), peer_(protocol::address_to_text(r.context.sender)) {}

  std::expected<ProcessOutcome, ClientError> operator()(const B::Text&) { return stored(); }
  std::expected<ProcessOutcome, ClientError> operator()(const B::Attachment&) { return stored(); }
  std::expected<ProcessOutcome, ClientError> operator()(const B::Posizione&) { return stored(); }
  std::expected<ProcessOutcome, ClientError> operator()(const B::Contatto&) { return stored(); }
  std::expected<ProcessOutcome, ClientError> operator()(const B::Sticker&) { return stored(); }
  std::expected<ProcessOutcome, ClientError> operator()(const B::Inoltrato&) { return wrapped(); }
  std::expected<ProcessOutcome, ClientError> operator()(const B::DaUnAgente&) { return wrapped(); }
  std::expected<ProcessOutcome, ClientError> operator()(const B::ChiaveAccesso&) { return r_.dropped(); }

  // The store keys the reaction by the sender's address, but the event also carries the readable
  // name, hence the contact lookup first. A failed lookup stops here, before anything is written.
  std::expected<ProcessOutcome, ClientError> operator()(const B::Reaction& b) {
    auto contact = sender_contact(r_);
    if (!contact) return fail(contact);
    const std::string who = username_of(*contact, r_.context.sender);
    auto put = client_result(store::put_reaction(r_.store, r_.context.sender, b.target, as_bytes(who), b.emoji, at()));
    if (!put) return fail(put);
    return r_.with_event(eventi::ReactionChanged{peer_, b.target, who, b.emoji});
  }

  // Only the sender's own received rows: a uid chosen by the sender reaches nothing else.
  std::expected<ProcessOutcome, ClientError> operator()(const B::Edit& b) {
    auto changed = apply_peer_edit(r_.store, r_.context.sender, b.target, b.text, store::Direzione::SoloEntranti);
    if (!changed) return fail(changed);
    // Two layers: the outer one is a store failure, the inner empty optional means there is no
    // edit to report. The second ends as a quiet drop, and only a filled value goes on into the
    // event.
    if (!*changed) return r_.dropped();
    return r_.with_event(eventi::MessageEdited{peer_, b.target, b.text, **changed});
  }

  std::expected<ProcessOutcome, ClientError> operator()(const B::Elimina& b) {
    // System lines carry no uid: an empty target names none of the sender's messages.
    if (b.target.empty()) return r_.dropped();
    auto row = client_result(
        store::erase_message_by_uid(r_.store, r_.context.sender, b.target, store::Direzione::SoloEntranti));
    if (!row) return fail(row);
    if (!*row) return r_.dropped();
    return r_.with_event(eventi::MessageDeleted{peer_, b.target, **row});
  }

  std::expected<ProcessOutcome, ClientError> operator()(const B::StatoConversazione& b) {
    if (!r_.from_sibling()) return r_.dropped();
    auto out = apply_conversation_state_copy(r_.engine, r_.store, b);
    if (!out) return fail(out);
    // This outcome comes from apply_conversation_state_copy and not from the Ricevuto helpers, so
    // the gossip has to be added here.
    keep_gossip(*out);
    return std::move(*out);
  }

  std::expected<ProcessOutcome, ClientError> operator()(const B::Cronologia& b) {
    // History from another account is refused with an error event inside a successful outcome: the
    // user is told, but the processing does not fail.
    if (!r_.from_sibling()) return r_.with_event(error_event(errore<Codice::cronologia_di_un_altro_account>()));
    return r_.with_action(FollowUpAction{FollowUpAction::Cronologia{b.attachment, SecretBytes(b.chiave.begin(), b.chiave.end())}});
  }

  std::expected<ProcessOutcome, ClientError> operator()(const B::RichiestaGruppo& b) {
    auto contact = client_result(store::get_contact(r_.store, r_.context.sender));
    if (!contact) return fail(contact);
    // The action identifies the requester by username, so an unknown contact or one with an empty
    // username cannot be carried further.
    if (!*contact || (*contact)->username.empty()) return r_.dropped();
    return r_.with_action(FollowUpAction{FollowUpAction::RichiestaGruppo{b.group_id, b.gettone, (*contact)->username}});
  }

  std::expected<ProcessOutcome, ClientError> operator()(const B::RichiestaRientro& b) {
    return r_.with_action(FollowUpAction{FollowUpAction::RichiestaRientro{b.richiesta}});
  }

  // Two independent answers go into one action: whether to reply, from the device record, and
  // whether to announce, from the story service. Without a capability in the body the service is
  // not asked and annuncia stays false.
  std::expected<ProcessOutcome, ClientError> operator()(const B::QuestoDispositivo& b) {
    if (!r_.from_sibling()) return r_.dropped();
    const auto& device = r_.context.sender_device;
    auto rispondi = client_result(
        store::dispositivo_fratello_put(r_.store, device, protocol::questo_dispositivo_info(b.tipo, b.modello)));
    if (!rispondi) return fail(rispondi);
    bool annuncia = false;
    if (b.capacita) {
      auto due = r_.engine.servizio_storie->record_sibling_capability(r_.store, device, *b.capacita);
      if (!due) return fail(due);
      annuncia = *due;
    }
    return r_.with_action(FollowUpAction{FollowUpAction::QuestoDispositivo{device, *rispondi, annuncia}});
  }

  std::expected<ProcessOutcome, ClientError> operator()(const B::Chiamata& b) {
    auto event = receive_call_signal(*r_.engine.membri_dei_gruppi, r_.store, r_.context.sender, r_.context.sender_device, r_.context.own_address, b,
                                     r_.now_ms);
    if (!event) return fail(event);
    return with_optional_event(r_, std::move(*event));
  }

  std::expected<ProcessOutcome, ClientError> operator()(const B::Timer& b) {
    auto put = client_result(store::conversation_timer_put(r_.store, r_.context.sender, b.seconds, at()));
    if (!put) return fail(put);
    return r_.with_event(eventi::TimerChanged{peer_, b.seconds, false});
  }

  std::expected<ProcessOutcome, ClientError> operator()(const B::NienteSchermate& b) {
    auto set = client_result(store::niente_schermate_set(r_.store, r_.context.sender, store::DiChi::Suo, b.attivo, at()));
    if (!set) return fail(set);
    // Both sides are read back after the write, because the event reports the combined state. With
    // mio false and suo true it carries true, false, true: one side is enough to turn it on.
    auto flags = client_result(store::niente_schermate_get(r_.store, r_.context.sender));
    if (!flags) return fail(flags);
    return r_.with_event(eventi::NienteSchermate{peer_, flags->mio || flags->suo, flags->mio, flags->suo});
  }

  std::expected<ProcessOutcome, ClientError> operator()(const B::SchermataFatta&) {
    const protocol::RigaDiSistema riga{protocol::RigaDiSistema::SchermataFatta{false}};
    auto row = client_result(store::insert_system_row(r_.store, r_.context.sender, riga, at(), std::nullopt));
    if (!row) return fail(row);
    return r_.with_event(eventi::SchermataFatta{peer_, false});
  }

  std::expected<ProcessOutcome, ClientError> operator()(const B::Ritirato& b) {
    return r_.with_action(FollowUpAction{FollowUpAction::Ritirato{b.blob, r_.context.sender_device}});
  }

  // Accepts the notice when the session was replaced, or when a handshake went to that very device
  // no earlier than a day before the corrected time of the notice. Otherwise it is logged and
  // dropped, and no message is marked.
  std::expected<ProcessOutcome, ClientError> operator()(const B::NonSiApre& b) {
    const auto& c = r_.context;
    const std::uint64_t t = corrected_at(r_.now_ms, b.quando_ms, c.clock_offset_ms);
    if (!c.replaced) {
      auto sent = client_result(store::handshake_mandato_at(r_.store, c.sender, c.sender_device.text()));
      if (!sent) return fail(sent);
      // The test avoids unsigned wraparound near zero. For t = 100,000,000 the limit is
      // 13,600,000: a handshake at exactly that time passes, one a millisecond earlier does not.
      // For t up to one day the limit is 0.
      const std::uint64_t since = t > kUnGiornoMs ? t - kUnGiornoMs : 0;
      if (!*sent || **sent < since) {
        ricezione::annota(esecuzione::Livello::Avviso, "un «non si apre» per una busta che da qui non e' partita: ignorato");
        return r_.dropped();
      }
    }
    auto changed = client_result(store::mark_not_opened(r_.store, c.sender, t));
    if (!changed) return fail(changed);
    auto out = r_.with_event(eventi::ConsegnaNonAperta{peer_, *changed});
    // The event goes out in either case; the action for the device is added only when its previous
    // session opened this message and stays in use.
    if (r_.previous_kept) {
      out.follow_up = std::make_shared<const FollowUpAction>(FollowUpAction{FollowUpAction::NonSiApre{c.sender_device}});
    }
    return out;
  }

  std::expected<ProcessOutcome, ClientError> operator()(const B::Pausa& b) {
    store::ConversationPatch patch;
    patch.at_ms = b.deciso_at_ms;
    patch.sua_pausa_fino_ms = store::ConversationPatch::Time(b.fino_ms);
    auto patched = client_result(store::conversation_state_patch(r_.store, r_.context.sender, patch, at()));
    if (!patched) return fail(patched);
    // Read after the patch, so the event shows what the store holds now and not merely what the
    // body asked for.
    auto contact = client_result(store::get_contact(r_.store, r_.context.sender));
    if (!contact) return fail(contact);
    eventi::Pausa event{peer_, std::nullopt, false, false};
    // A pause counts only while its end is strictly after now, and fino_ms keeps the latest
    // running end. With now at 1000, mine ending at 1000 and theirs at 5000, mia is false, sua is
    // true and fino_ms is 5000. If neither runs, fino_ms stays empty.
    auto running = [&](const std::optional<std::uint64_t>& fino) {
      if (!fino || *fino <= r_.now_ms) return false;
      event.fino_ms = std::max(event.fino_ms.value_or(0), *fino);
      return true;
    };
    if (*contact) {
      event.mia = running((*contact)->pausa_fino_ms);
      event.sua = running((*contact)->sua_pausa_fino_ms);
    }
    return r_.with_event(std::move(event));
  }

  std::expected<ProcessOutcome, ClientError> operator()(const B::Visione& b) {
    auto event = apply_view_notice(r_.store, r_.context.sender, r_.context.own_address, b);
    if (!event) return fail(event);
    return with_optional_event(r_, std::move(*event));
  }

  std::expected<ProcessOutcome, ClientError> operator()(const B::Sfondo& b) {
    if (r_.from_sibling()) return r_.dropped();
    auto event = apply_shared_wallpaper(r_.engine, r_.store, r_.context.sender, r_.uid, b.sfondo, b.versione, at(), false);
    if (!event) return fail(event);
    return with_optional_event(r_, std::move(*event));
  }

  std::expected<ProcessOutcome, ClientError> operator()(const B::FotoDaRinnovare& b) {
    if (r_.from_sibling()) return r_.dropped();
    return r_.with_action(FollowUpAction{FollowUpAction::FotoDaRinnovare{b.versione}});
  }

  std::expected<ProcessOutcome, ClientError> operator()(const B::FileDiretto& b) {
    // Validity is checked before the action is built, so an invalid offer leaves no follow-up.
    if (r_.from_sibling() || !protocol::file_diretto_is_valid(b)) return r_.dropped();
    return r_.with_action(FollowUpAction{FollowUpAction::FileDiretto{b, r_.context.sender_device}});
  }

  std::expected<ProcessOutcome, ClientError> operator()(const B::Storia&) { return story(); }
  std::expected<ProcessOutcome, ClientError> operator()(const B::StoriaRitirata&) { return story(); }
  std::expected<ProcessOutcome, ClientError> operator()(const B::StoriaVista&) { return story(); }
  std::expected<ProcessOutcome, ClientError> operator()(const B::StoriePropie&) { return story(); }

  std::expected<ProcessOutcome, ClientError> operator()(const B::Receipt& b) {
    // With read receipts off for this peer the receipt is discarded before the write: no marks are
    // stored and no event is raised.
    if (!store::read_receipts_on(r_.store, peer_)) return r_.dropped();
    auto marked = client_result(store::add_read_marks(r_.store, r_.context.sender, b.read, at()));
    if (!marked) return fail(marked);
    return r_.with_event(eventi::MessagesRead{peer_, b.read});
  }

  // A conversation still waiting for the user's answer shows nothing of the sender, and an account
  // that shows nobody its own typing sees nobody's (an unreadable setting counts as on).
  std::expected<ProcessOutcome, ClientError> operator()(const B::Typing& b) {
    auto contact = client_result(store::get_contact(r_.store, r_.context.sender));
    if (!contact) return fail(contact);
    // Only a stored contact marked as a request is held back; a sender without a contact row goes
    // on to the setting below.
    if (*contact && (*contact)->richiesta) return r_.dropped();
    if (!store::get_mostra_quando_scrivo(r_.store).value_or(true)) return r_.dropped();
    return r_.with_event(eventi::Typing{peer_, b.active});
  }

  // A copy from one of the account's own devices, about the conversation with b.to. The outer
  // sender is this account, so every write and the follow-up must use the parsed address and not
  // r_.context.sender.
  std::expected<ProcessOutcome, ClientError> operator()(const B::Sync& b) {
    if (!r_.from_sibling()) return r_.with_event(error_event(errore<Codice::copia_di_un_altro_account>()));
    auto to = parse_address(b.to);
    if (!to) return r_.dropped();
    const B& inner = *b.inner;
    std::optional<ClientEvent> event;
    // Call signals skip apply_sibling_copy: they only yield the event, if there is one, for a call
    // handled on another device.
    if (const auto* call = std::get_if<B::Chiamata>(&inner.value)) {
      event = call_answered_elsewhere(*to, *call, r_.context.sender_device, b.outgoing);
    } else {
      // Missing fields have defaults: the time falls back to this delivery's corrected one and the
      // direction to outgoing. The last argument says whether the time really came with the copy.
      auto applied = apply_sibling_copy(r_.engine, r_.store, *to, b.uid, inner, r_.context.recipient_labels,
                                        b.at_ms.value_or(at()), b.outgoing.value_or(true), b.at_ms.has_value());
      if (!applied) return fail(applied);
      event = std::move(*applied);
    }
    // Built by hand because the helpers would label the gossip through the sender's contact, and
    // here the sender is one's own device. Unlike the other kinds, this one can carry events and
    // an action together.
    ProcessOutcome out;
    if (event) out.events.push_back(std::move(*event));
    if (is_call_text(inner)) out.events.push_back(eventi::RegistroChiamateCambiato{});
    if (r_.gossip) out.gossip = GossipNotice{std::string(kUnTuoDispositivo), *r_.gossip};
    const auto* state = std::get_if<B::StatoConversazione>(&inner.value);
    // A state copy counts as accepted only if it says so: without accettata the result is false.
    // Any other copy follows its direction: outgoing or unspecified gives true, incoming gives
    // false.
    const bool accettato = state ? state->accettata.value_or(false) : b.outgoing.value_or(true);
    out.follow_up = std::make_shared<const FollowUpAction>(
        FollowUpAction{FollowUpAction::ContattoDaSync{*to, b.to_username, accettato}});
    return out;
  }

 private:
  // The corrected time of the message, used for what gets stored. Checks against the present, such
  // as a running pause, use r_.now_ms instead.
  std::uint64_t at() const { return r_.context.corrected_at_ms; }
  std::expected<ProcessOutcome, ClientError> stored() const { return store_received_message(r_, body_); }
  // A forwarded or agent body that is_control_body recognises must not become a conversation row,
  // so it is dropped before the storing path.
  std::expected<ProcessOutcome, ClientError> wrapped() const {
    if (is_control_body(body_)) return r_.dropped();
    return stored();
  }
  // The story service does the work on the store; here only its failure matters, and success gives
  // no event.
  std::expected<ProcessOutcome, ClientError> story() const {
    auto taken = r_.engine.servizio_storie->receive_story_body(r_.store, r_.context.sender, r_.context.own_address, body_);
    if (!taken) return std::unexpected(std::move(taken).error());
    return r_.dropped();
  }
  // Fills the notice only when the outcome has none, so one already set is not overwritten.
  void keep_gossip(ProcessOutcome& out) const {
    if (r_.gossip && !out.gossip) out.gossip = gossip_notice(r_.store, r_.context.sender, *r_.gossip);
  }

  const Ricevuto& r_;
  const B& body_;
  std::string peer_;
};

}  // namespace

// The base of the other two helpers: with_event and with_action start from it, so the gossip is
// attached in one place.
ProcessOutcome Ricevuto::dropped() const {
  ProcessOutcome out;
  if (gossip) out.gossip = gossip_notice(store, context.sender, *gossip);
  return out;
}

ProcessOutcome Ricevuto::with_event(ClientEvent event) const {
  ProcessOutcome out = dropped();
  out.events.push_back(std::move(event));
  return out;
}

ProcessOutcome Ricevuto::with_action(FollowUpAction action) const {
  ProcessOutcome out = dropped();
  out.follow_up = std::make_shared<const FollowUpAction>(std::move(action));
  return out;
}

// Any write through this connection moves the counter and makes the earlier reading stale. Read at
// 12 changes and still at 12, the kept contact is returned; at 13 it is fetched again.
std::expected<std::optional<protocol::Contact>, ClientError> sender_contact(const Ricevuto& r) {
  if (r.store.connection().total_changes() == r.mittente.changes) return r.mittente.contatto;
  return client_result(store::get_contact(r.store, r.context.sender));
}

std::expected<ProcessOutcome, ClientError> act_on_body(const Ricevuto& r, const protocol::MessageBody& body) {
  return std::visit(PerTipo{r, body}, body.value);
}

// The order matters: refuse what cannot be a row, read the contact, look for a duplicate, and only
// then write and tidy the marks. The event comes last, so it is produced only when all the store
// steps have succeeded.
std::expected<ProcessOutcome, ClientError> store_received_message(const Ricevuto& r, const protocol::MessageBody& body) {
  const auto& c = r.context;
  if (is_sticker_of_another_type(body)) {
    ricezione::annota(esecuzione::Livello::Avviso, "uno sticker che non e' un'immagine non si tiene");
    return r.dropped();
  }
  std::optional<protocol::AttachmentRef> attachment;
  if (const auto* ref = protocol::body_attachment_ref(body)) attachment = *ref;
  store::NewMessage m = message_row_of_body(c.sender, body, r.uid, attachment);
  m.at_ms = c.corrected_at_ms;
  m.state = std::string(store::kRicevuto);
  m.archive_recipients = c.recipient_labels;
  // Tested on the finished row, since text, attachment or special content can each matter to the
  // answer. A row with no content is not written.
  if (!store::body_has_content(m.body, m.attachment.has_value(), m.speciale)) return r.dropped();

  // Read before the row is written, which leaves the contact as it was.
  auto contact = sender_contact(r);
  if (!contact) return std::unexpected(contact.error());
  // A redelivered message is recognised by sender and uid before the insert, so it gives neither a
  // second row nor a second event.
  auto seen = client_result(store::has_recent_incoming_uid(r.store, c.sender, m.uid));
  if (!seen) return std::unexpected(seen.error());
  if (*seen) {
    ricezione::annota(esecuzione::Livello::Info, "un messaggio gia arrivato e arrivato di nuovo: non si scrive due volte");
    return r.dropped();
  }
  auto expiry = message_expiry(r.store, c.sender, c.corrected_at_ms);
  if (!expiry) return std::unexpected(expiry.error());
  // With no expiry for the conversation, expires_at is left as the row was built.
  if (*expiry) m.expires_at = static_cast<std::int64_t>(**expiry);

  // Taken now because the contact is moved away further down, while the name is needed for the
  // event at the end.
  std::string name = username_of(*contact, c.sender);
  const bool mi_nomina = mentions_me(c.own_address, body);
  m.da_annunciare = store::AnnuncioDovuto{mi_nomina, c.via_diretta};
  auto row = client_result(store::store_message(r.store, m, {}, r.now_ms));
  if (!row) return std::unexpected(row.error());
  // A zero row id means there is no new row to report, so the marks are left alone and no event
  // goes out.
  if (*row == 0) return r.dropped();
  if (auto dropped = client_result(drop_announced_marks(r.engine, r.store)); !dropped) {
    return std::unexpected(dropped.error());
  }
  // The last use of the contact, which is moved into the call; nothing after this may read it.
  if (*contact) {
    if (auto cleared = client_result(store::clear_refused_mark(r.store, std::move(**contact))); !cleared) {
      return std::unexpected(cleared.error());
    }
  }

  const bool chiamata = is_call_text(body);
  ProcessOutcome out = r.with_event(eventi::MessageReceived{protocol::address_to_text(c.sender), std::move(name), m.body,
                                                            c.corrected_at_ms, mi_nomina, m.uid,
                                                            c.via_diretta, *row, chiamata});
  // A call line is both a message and an entry of the call log, so a second event follows
  // MessageReceived.
  if (chiamata) out.events.push_back(eventi::RegistroChiamateCambiato{});
  return out;
}

}  // namespace qv::client::ricezione
