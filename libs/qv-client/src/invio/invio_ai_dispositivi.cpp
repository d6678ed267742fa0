#include "invio/invio_ai_dispositivi.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "lavoro_di_invio.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/client/contatti.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "invio/allarme.hpp"
#include "invio/copia_ai_miei.hpp"
#include "invio/richieste.hpp"
#include "invio/righe.hpp"
#include "invio/ritiri.hpp"
#include "qv/client/messaggi/corpi.hpp"
#include "qv/client/stato_della_sessione.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/uno_a_uno/fallback.hpp"
#include "qv/store/account/elenchi_dispositivi.hpp"
#include "qv/store/account/sessions.hpp"
#include "qv/store/account/trasparenza.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/contatti/impostazioni_conversazione.hpp"
#include "qv/store/contatti/recisi.hpp"
#include "qv/store/allegati/caricamenti.hpp"
#include "qv/store/messaggi/a_vista.hpp"
#include "qv/store/messaggi/lapidi.hpp"
#include "qv/store/messaggi/nuovi_messaggi.hpp"
#include "qv/store/messaggi/righe.hpp"
#include "qv/store/messaggi/senza_frame.hpp"
#include "annotatore.hpp"
#include "errore/esiti.hpp"

namespace qv::client {

namespace {

using B = protocol::MessageBody;

constexpr std::uint64_t kAzzerataDaAvvisareMs = 2'592'000'000;
constexpr std::chrono::milliseconds kLimiteDellaProposta{3000};

std::string target_text(const SendTarget& t) {
  if (const auto* n = std::get_if<SendTarget::ByName>(&t.value)) return n->username;
  if (const auto* a = std::get_if<SendTarget::ByAddress>(&t.value)) return protocol::address_to_text(a->address);
  return protocol::address_to_text(std::get<SendTarget::ByCheckedAddress>(t.value).address);
}

const protocol::IdentityAddress* target_address(const SendTarget& t) {
  if (const auto* a = std::get_if<SendTarget::ByAddress>(&t.value)) return &a->address;
  if (const auto* c = std::get_if<SendTarget::ByCheckedAddress>(&t.value)) return &c->address;
  return nullptr;
}

bool is_checked(const SendTarget& t) { return std::holds_alternative<SendTarget::ByCheckedAddress>(t.value); }

// By its blind index, or by the contacts filed under the name: never by opening every contact.
Result<std::optional<protocol::Contact>> find_contact(store::Store& store, const SendTarget& target) {
  if (const auto* address = target_address(target)) {
    auto contact = store::get_contact(store, *address);
    if (!contact) return from_store(contact.error());
    if (*contact && (*contact)->address != *address) return std::optional<protocol::Contact>{};
    return std::move(*contact);
  }
  auto named = store::contacts_named(store, std::get<SendTarget::ByName>(target.value).username);
  if (!named) return from_store(named.error());
  auto& found = *named;
  if (found.size() >= 2) {
    return std::unexpected(errore<Codice::backup>(fmt::format(
        "ci sono {} contatti con il nome «{}»: non si puo sapere a quale mandare", found.size(), target_text(target))));
  }
  if (found.empty()) return std::optional<protocol::Contact>{};
  return std::optional<protocol::Contact>(std::move(found.front()));
}

Result<void> refuse_if_severed(store::Store& store, const protocol::IdentityAddress& address) {
  auto severed = store::is_reciso(store, address);
  if (!severed) return from_store(severed.error());
  if (*severed) return std::unexpected(errore<Codice::contatto_reciso>(display_name_for_address(store, address)));
  return {};
}

// The pending request, blocked, the two pauses.
Result<void> contact_checks(Engine& engine, const protocol::Contact& contact, const SendRequest& r) {
  const std::string target = target_text(r.target);
  const auto accepts = is_checked(r.target) ? Result<bool>(false) : request_gate(contact, r.body);
  if (!accepts) return std::unexpected(accepts.error());
  if (contact.blocked) return std::unexpected(errore<Codice::bloccato>(target));
  if (*accepts) {
    if (auto ok = accept_conversation(engine, contact.address); !ok) return ok;
  }
  if (std::holds_alternative<B::NienteSchermate>(r.body.value) || std::holds_alternative<B::Pausa>(r.body.value)) return {};
  const auto now = engine.orologio->unix_ms();
  if (contact.pausa_fino_ms && now < *contact.pausa_fino_ms) return std::unexpected(errore<Codice::pausa_mia>(target));
  if (contact.sua_pausa_fino_ms && now < *contact.sua_pausa_fino_ms) return std::unexpected(errore<Codice::pausa_sua>(target));
  return {};
}

Result<void> refuse_if_alarm(store::Store& store) {
  auto alarm = store::kt_alarm_get(store);
  if (!alarm) return from_store(alarm.error());
  if (*alarm) return std::unexpected(stored_alarm_to_error(**alarm));
  return {};
}

// Raised by that counterpart's own view of the log alone, so it stops only what goes to it.
Result<void> refuse_if_peer_alarm(store::Store& store, const protocol::IdentityAddress& peer) {
  auto alarm = store::kt_contact_alarm_get(store, protocol::address_to_text(peer));
  if (!alarm) return from_store(alarm.error());
  if (*alarm) return std::unexpected(stored_alarm_to_error(**alarm));
  return {};
}

Result<std::vector<Uuid>> session_devices(Engine& engine, const protocol::IdentityAddress& peer) {
  auto ids = store::session_device_ids(*engine.store.lock(), peer);
  if (!ids) return from_store(ids.error());
  return std::move(*ids);
}

struct Risolto {
  protocol::IdentityAddress address;
  std::map<Uuid, protocol::InitialMessage> initial;
  bool over_network = true;
  // The peer's list as the device step accepted it, when no key resolution stored another since.
  std::optional<protocol::SignedDeviceList> list{};
};

boost::asio::awaitable<Result<Risolto>> resolve(Engine& engine, const SendRequest& r,
                                                const std::optional<protocol::Contact>& contact,
                                                const store::Identity& own) {
  const SendTarget& target = r.target;
  PeerRef peer = contact ? PeerRef::address(contact->address)
                         : (target_address(target) ? PeerRef::address(*target_address(target))
                                                   : PeerRef::username(std::get<SendTarget::ByName>(target.value).username));
  protocol::IdentityPublic known{};
  if (contact) {
    known = contact->identity;
  } else if (const auto* c = std::get_if<SendTarget::ByCheckedAddress>(&target.value)) {
    known = c->identity;
  }
  QV_CO_TRY(auto resolved, co_await resolve_peer_keys(engine, std::move(peer), known, own.address, own, std::nullopt,
                           !contact && !target_address(target)));
  co_return Risolto{resolved.address, std::move(resolved.initial_messages), true};
}

// Whether keys must be resolved for a peer whose devices are these.
Result<bool> needs_keys(Engine& engine, const protocol::IdentityAddress& peer, const std::vector<Uuid>& listed) {
  auto missing = devices_without_session(engine, peer, listed);
  if (!missing) return std::unexpected(missing.error());
  if (!missing->empty()) return true;
  if (!listed.empty()) return false;
  auto sessions = session_devices(engine, peer);
  if (!sessions) return std::unexpected(sessions.error());
  return sessions->empty();
}

// A checked address without a contact: the account chain decides which devices count.
boost::asio::awaitable<Result<std::vector<Uuid>>> checked_address_devices(Engine& engine,
                                                                          const SendTarget::ByCheckedAddress& t) {
  std::optional<protocol::SignedDeviceList> stored;
  {
    auto store = engine.store.lock();
    auto list = stored_device_list(*store, t.address);
    if (!list) co_return from_store(list.error());
    stored = std::move(*list);
  }
  const auto active_of = [](const protocol::SignedDeviceList& l) {
    std::vector<Uuid> out;
    for (const auto& e : l.devices) {
      if (e.active()) out.push_back(e.id);
    }
    return out;
  };
  auto proven = co_await check_peer_chain(engine, t.address, t.identity, stored);
  if (proven) {
    auto store = engine.store.lock();
    const auto text = protocol::json::to_json(proven->device_list);
    if (auto put = store::put_device_list(*store, t.address, as_bytes(text)); !put) co_return from_store(put.error());
    const auto active = active_of(proven->device_list);
    auto ids = store::session_device_ids(*store, t.address);
    if (!ids) co_return from_store(ids.error());
    for (const auto& d : *ids) {
      if (std::ranges::find(active, d) == active.end()) (void)store::session_delete(*store, t.address, d);
    }
    co_return active;
  }
  if (proven.error().codice() == Codice::elenco_dispositivi) co_return std::unexpected(proven.error());
  if (!stored) co_return session_devices(engine, t.address);
  Key32 key = t.identity.verifying;
  if (auto recorded = recorded_identity(engine, t.address); recorded && *recorded) key = (*recorded)->verifying;
  if (auto ok = protocol::verify_device_list(*stored, key); !ok) co_return std::unexpected(errore<Codice::protocollo>(ok.error()));
  co_return active_of(*stored);
}

// Step by step the devices that get the body and, where needed, the keys resolved for them.
boost::asio::awaitable<Result<Risolto>> devices_and_keys(Engine& engine, const SendRequest& r,
                                                         const GenereDellInvio& genere,
                                                         const std::optional<protocol::Contact>& contact,
                                                         const store::Identity& own) {
  if (contact) {
    if (genere.battitura) co_return Risolto{contact->address, {}, false};
    if (genere.chiamata && !genere.urgente) {
      QV_CO_TRY(auto sessions, session_devices(engine, contact->address));
      if (!sessions.empty()) co_return Risolto{contact->address, {}, false};
    }
    QV_CO_TRY(auto listed, co_await peer_device_list_with_list(
                               engine, *contact, genere.urgente ? std::optional(kLimiteDellaProposta) : std::nullopt,
                               ContattoDato::GiaLetto));
    QV_CO_TRY(auto needed, needs_keys(engine, contact->address, listed.ids));
    if (!needed) co_return Risolto{contact->address, {}, true, std::move(listed.list)};
    co_return co_await resolve(engine, r, contact, own);
  }
  const auto* checked = std::get_if<SendTarget::ByCheckedAddress>(&r.target.value);
  if (!checked) co_return co_await resolve(engine, r, contact, own);
  QV_CO_TRY(auto sessions, session_devices(engine, checked->address));
  if (sessions.empty()) co_return co_await resolve(engine, r, contact, own);
  QV_CO_TRY(auto devices, co_await checked_address_devices(engine, *checked));
  QV_CO_TRY(auto needed, needs_keys(engine, checked->address, devices));
  if (!needed) co_return Risolto{checked->address, {}};
  co_return co_await resolve(engine, r, contact, own);
}

// A conversation cleared within 30 days, with a counterpart that has no session left, first
// hears that our earlier messages will not open. The notice goes inside this send, under the
// guard it holds.
boost::asio::awaitable<Result<PassoDellInvio>> notice_step(LavoroDiInvio& l) {
  const std::shared_ptr<Engine>& engine = l.engine;
  const protocol::Contact& contact = *l.contact;
  std::optional<std::uint64_t> quando;
  {
    auto store = engine->store.lock();
    auto ids = store::session_device_ids(*store, contact.address);
    auto at = store::conversazione_azzerata_at(*store, contact.address);
    const auto now = engine->orologio->unix_ms();
    if (ids && ids->empty() && at && *at && now <= **at + kAzzerataDaAvvisareMs) quando = **at;
  }
  if (!quando) co_return PassoDellInvio::Risoluzione;
  const SendRequest notice{SendTarget{SendTarget::ByAddress{contact.address}}, B{B::NonSiApre{*quando}}};
  ClaimedRow no_row;
  QV_CO_TRY_VOID(co_await send_to_peer_devices(engine, notice, no_row, l.claims));
  (void)store::conversazione_azzerata_clear(*engine->store.lock(), contact.address);
  co_return PassoDellInvio::Risoluzione;
}

// The row is written before anything goes out, and claimed for this send in the same hold of
// the store, so that a later send of the conversation always finds it ahead.
Result<void> write_and_claim(LavoroDiInvio& l) {
  auto riga = write_sending_row(*l.engine, {l.peer, l.body, l.uid, l.request.attachment, store::kInInvio}, true,
                                &l.claims);
  if (!riga) return std::unexpected(riga.error());
  l.claimed = ClaimedRow{true, *riga, l.uid};
  return {};
}

std::vector<Uuid> selected(std::vector<Uuid> devices, const DeviceSelector& selector) {
  if (selector.quali == DeviceSelector::Quali::Tutti) return devices;
  const bool keep = selector.quali == DeviceSelector::Quali::Solo;
  std::erase_if(devices, [&](const Uuid& d) { return (d == selector.device) != keep; });
  return devices;
}

// A view-once attachment, key included, leaves this device's copy of the message once it is
// out; its local file goes with it unless an upload still needs it.
void forget_view_once_attachment(Engine& engine, std::int64_t riga, const protocol::MessageBody& body) {
  const auto* attachment = protocol::body_attachment_ref(body);
  if (!attachment || !attachment->visioni) return;
  auto store = engine.store.lock();
  if (auto dropped = store::a_vista_drop_sent_ref(*store, riga); !dropped) {
    invio::annota(esecuzione::Livello::Avviso, "allegato a vista non tolto dal messaggio mandato",
                  {{"errore", dropped.error().text()}});
    return;
  }
  auto upload = store::caricamento_get(*store, attachment->id);
  if (upload && !*upload) remove_media_file(engine.media, attachment->id);
}

// The message to the counterpart stands whatever happens to the copy.
void report_failed_copy(Engine& engine, const ClientError& error) {
  invio::annota(esecuzione::Livello::Avviso, "copia ai propri dispositivi non riuscita", {{"errore", error_text(error)}});
  push_event(engine, error_event(errore<Codice::copia_ai_miei_dispositivi>()));
}

boost::asio::awaitable<void> seal_copies_reported(LavoroDiInvio& l, InsiemeAllaCopia* with_first_copy) {
  if (!l.copie) co_return;
  auto copied = co_await seal_copies_to_own_devices(*l.engine, std::move(*l.copie), l.checkpoint, with_first_copy);
  l.copie.reset();
  if (!copied) report_failed_copy(*l.engine, copied.error());
}

// The row's state and the events once the loop has served every device; a content send has
// claimed its row by now. The state commits with the first copy to our own devices still to
// seal, or alone, and with it the taken copies leave the outbox. Alone, that commit does not
// wait for the disk: lost to a power cut, it leaves the row being sent and its copies in the
// outbox, as a stop right after the posts does. The copies then go again under their
// idempotency keys, which the service answers as before with no second delivery, and the row is
// settled from there. A frame the session's answer took out of the outbox first leaves the row
// to go again whole, as after a stop between that answer and the settle: the peer and our other
// devices keep one message per uid.
boost::asio::awaitable<void> settle_content_row(LavoroDiInvio& l) {
  Engine& engine = *l.engine;
  const bool sent = l.sealed_now > 0 || l.to_session > 0;
  const std::string_view state = sent ? store::kInviato : store::kInCoda;
  const bool authenticated = l.to_session > 0 || l.not_yet_authenticated > 0;
  // A sealed copy taken by the service is delivered at once: the claimed row moves on in one commit.
  const bool delivered = !authenticated && l.sealed_now > 0;
  bool mark_dropped = false;
  InsiemeAllaCopia settle = [&](store::Store& s) {
    (void)store::set_state_if_sending(s, l.claimed.riga, state);
    if (!l.archive_recipients.empty()) {
      (void)store::set_archive_recipients(s, l.peer, l.claimed.riga, l.archive_recipients);
    }
    if (delivered) (void)store::set_message_state_unless(s, l.claimed.riga, store::kConsegnato);
    mark_dropped = drop_first_copy_mark_in(l, s);
    drop_taken_entries_in(l, s);
  };
  co_await seal_copies_reported(l, &settle);
  bool settled = !settle;
  if (settle) {
    auto store = engine.store.lock();
    settled = store::in_write_transaction_unsynced(*store, [&](store::Store& s) -> store::Result<void> {
                settle(s);
                return {};
              }).has_value();
    if (!settled) mark_dropped = false;
  }
  if (settled) let_go_of_taken_entries(l);
  if (mark_dropped) l.first_copy_mark_due = false;
  if (sent) forget_view_once_attachment(engine, l.claimed.riga, l.body);
  if (authenticated) (*engine.linea.directory.lock())[l.client_id] = MessaggioDelFrame{l.uid, l.claimed.riga};
}

// Settle: the outcome over every device, the row's state, the copy to our own devices.
boost::asio::awaitable<Result<PassoDellInvio>> settle_step(LavoroDiInvio& l) {
  Engine& engine = *l.engine;
  if (l.to_session == 0 && l.not_yet_authenticated == 0) forget_frame_directory_entry(engine, l.client_id);
  if (l.sealed_now == 0 && l.to_session == 0 && l.not_yet == 0) {
    if (l.first_failure) co_return std::unexpected(*l.first_failure);
    mark_first_copy_out(engine, l.claimed.claimed, l.claimed.riga, l.first_copy_out);
    if (!l.failures.empty()) co_return std::unexpected(errore<Codice::rete>(l.failures.front()));
    co_return std::unexpected(errore<Codice::contatto_sconosciuto>(protocol::address_to_text(l.peer)));
  }
  if (!l.failures.empty()) {
    std::string joined;
    for (const auto& f : l.failures) joined += (joined.empty() ? "" : "; ") + f;
    invio::annota(esecuzione::Livello::Avviso, "consegna parziale", {{"dispositivi", joined}});
    push_event(engine, error_event(errore<Codice::consegna_parziale>(std::uint64_t{l.failures.size()})));
  }
  const bool accepted = l.sealed_now > 0 && l.to_session == 0;
  std::optional<std::int64_t> riga;
  if (l.genere.contenuto) {
    co_await settle_content_row(l);
    if (l.claimed.riga != 0) riga = l.claimed.riga;
  } else {
    co_await seal_copies_reported(l, nullptr);
  }
  hand_copies_sealed_beside(engine, std::exchange(l.copie_sigillate, {}));
  // After the row is settled: the event carries the row as it now is.
  if (accepted) push_event(engine, eventi::MessageAccepted{l.client_id, riga});
  l.answer = l.client_id;
  co_return PassoDellInvio::Fatto;
}

// Check: what stops a send before anything is written, each check once for the address known
// now; the own identity is loaded here for every later step. A typing indicator with no session
// to carry it is dropped, but only once the counterpart's checks let it through.
Result<PassoDellInvio> check_step(LavoroDiInvio& l) {
  Engine& engine = *l.engine;
  const SendRequest& r = l.request;
  if (l.genere.contenuto) {
    const bool other = r.attachment.has_value() || std::holds_alternative<B::Attachment>(shown_body(r.body).value);
    if (!store::body_has_content(protocol::body_preview_text(r.body), other, message_speciale(r.body))) {
      return std::unexpected(errore<Codice::messaggio_vuoto>());
    }
  }
  {
    auto store = engine.store.lock();
    auto contact = find_contact(*store, r.target);
    if (!contact) return std::unexpected(contact.error());
    l.contact = std::move(*contact);
    if (const auto* address = l.contact ? &l.contact->address : target_address(r.target)) {
      if (auto ok = refuse_if_severed(*store, *address); !ok) return std::unexpected(ok.error());
      l.checked = *address;
    }
  }
  if (l.contact) {
    if (auto ok = contact_checks(engine, *l.contact, r); !ok) return std::unexpected(ok.error());
  }
  if (l.genere.battitura && !*engine.linea.sender.lock()) {
    l.answer = fresh_uuid_text();
    return PassoDellInvio::Fatto;
  }
  auto own = own_identity(engine);
  if (!own) return std::unexpected(own.error());
  l.own = std::move(*own);
  l.lato.own = l.own;
  {
    auto store = engine.store.lock();
    if (auto ok = refuse_if_alarm(*store); !ok) return std::unexpected(ok.error());
    if (l.contact) {
      if (auto ok = refuse_if_peer_alarm(*store, l.contact->address); !ok) return std::unexpected(ok.error());
    }
  }
  if (!l.genere.contenuto || !l.contact) return PassoDellInvio::Risoluzione;
  l.peer = l.contact->address;
  return PassoDellInvio::Riga;
}

// Row: the message row is written (or a given row claimed) before anything goes out, and the
// row may wait for the worker instead. Before resolving when the counterpart is a contact,
// after it otherwise.
boost::asio::awaitable<Result<PassoDellInvio>> row_step(LavoroDiInvio& l) {
  const std::shared_ptr<Engine>& engine = l.engine;
  const SendRequest& r = l.request;
  const bool before_resolving = l.contact.has_value();
  if (before_resolving && r.row) {
    {
      // Lost to a power cut, the row is only queued still: the seal's commit, which waits for
      // the disk, takes this one along before anything leaves.
      auto store = engine->store.lock();
      auto marked = store::in_write_transaction_unsynced(
          *store, [&](store::Store& s) { return store::row_mark_sending(s, 0, r.row->first); });
      if (!marked) co_return from_store(marked.error());
    }
    push_event(*engine, eventi::MessageQueued{protocol::address_to_text(l.peer), r.row->first});
    l.claimed = ClaimedRow{true, r.row->first, l.uid};
    l.claims.claim_row(r.row->first);
  } else if (before_resolving && r.queue_only) {
    QV_CO_TRY_VOID(write_sending_row(*engine, {l.peer, l.body, l.uid, r.attachment, store::kInCoda}, true));
    start_send_worker_unless_offline(engine);
    l.answer = l.uid;
    co_return PassoDellInvio::Fatto;
  } else {
    QV_CO_TRY_VOID(write_and_claim(l));
    const bool waits = before_resolving ? must_wait_behind_earlier_rows(*engine, l.claimed.riga) ||
                                              hold_for_offline_or_upload(*engine, r.attachment)
                                        : attachment_waits_for_upload(*engine, r.attachment);
    if (waits) {
      QV_CO_TRY(auto handed, hand_row_to_worker(engine, l.claimed.riga, l.claims));
      if (handed) {
        l.answer = l.uid;
        co_return PassoDellInvio::Fatto;
      }
    }
  }
  co_return before_resolving ? PassoDellInvio::Avviso : PassoDellInvio::PerDispositivo;
}

// Resolve: the devices that get the body and the keys resolved for them; a counterpart that
// turns out other than the one checked is checked now.
boost::asio::awaitable<Result<PassoDellInvio>> resolve_step(LavoroDiInvio& l) {
  Engine& engine = *l.engine;
  QV_CO_TRY(auto resolved, co_await devices_and_keys(engine, l.request, l.genere, l.contact, *l.own));
  l.peer = resolved.address;
  l.initial = std::move(resolved.initial);
  l.resolved_over_network = resolved.over_network;
  l.accepted_list = std::move(resolved.list);
  if (!l.contact || l.contact->address != l.peer) {
    std::optional<protocol::Contact> again;
    {
      auto store = engine.store.lock();
      if (l.checked != l.peer) {
        QV_CO_TRY_VOID(refuse_if_severed(*store, l.peer));
      }
      auto found = store::get_contact(*store, l.peer);
      if (!found) co_return from_store(found.error());
      again = std::move(*found);
    }
    if (again) {
      QV_CO_TRY_VOID(contact_checks(engine, *again, l.request));
    }
  }
  if (l.genere.contenuto && !l.claimed.claimed) co_return PassoDellInvio::Riga;
  co_return PassoDellInvio::PerDispositivo;
}

// Per device: the devices with a session, in sending order, each sealed and sent in turn. The
// alarms are read again only when resolving went to the service, which may have raised one.
boost::asio::awaitable<Result<PassoDellInvio>> per_device_step(LavoroDiInvio& l) {
  Engine& engine = *l.engine;
  const SendRequest& r = l.request;
  if (const auto* attachment = protocol::body_attachment_ref(r.body)) {
    const auto riga = l.claimed.claimed ? std::optional<std::int64_t>(l.claimed.riga) : std::nullopt;
    if (auto recorded = record_attachment_recipient(engine, attachment->id, l.peer, riga); !recorded) {
      invio::annota(esecuzione::Livello::Avviso, "destinatario dell'allegato non scritto",
                    {{"errore", error_text(recorded.error())}});
    }
  }
  std::vector<Uuid> devices;
  {
    auto store = engine.store.lock();
    if (l.resolved_over_network) {
      QV_CO_TRY_VOID(refuse_if_alarm(*store));
    }
    if (l.resolved_over_network || !l.contact || l.contact->address != l.peer) {
      QV_CO_TRY_VOID(refuse_if_peer_alarm(*store, l.peer));
    }
    auto checkpoint = store::kt_checkpoint_get(*store);
    if (!checkpoint) co_return from_store(checkpoint.error());
    if (*checkpoint) l.checkpoint = protocol::KtGossip{static_cast<std::uint64_t>((*checkpoint)->size), (*checkpoint)->root};
    auto ids = store::session_device_ids(*store, l.peer);
    if (!ids) co_return from_store(ids.error());
    devices = std::move(*ids);
    if (!devices.empty()) {
      QV_CO_TRY_VOID(read_sealed_way(l, *store));
    }
  }
  if (devices.empty()) co_return std::unexpected(errore<Codice::contatto_sconosciuto>(protocol::address_to_text(l.peer)));
  if (!l.genere.contenuto) {
    devices = selected(std::move(devices), r.selector);
    if (devices.empty()) {
      invio::annota(esecuzione::Livello::Info, "nessun dispositivo a cui mandare questo passo");
      l.answer = l.client_id;
      co_return PassoDellInvio::Fatto;
    }
  }
  QV_CO_TRY_VOID(order_devices_and_prepare_initial_messages(engine, l.peer, devices, l.initial, engine.orologio->unix_ms()));
  if (l.genere.copia_ai_miei) {
    auto copie = co_await prepare_copies_to_own_devices(engine, l.peer, l.body, l.uid);
    if (copie) {
      l.copie = std::move(*copie);
    } else {
      report_failed_copy(engine, copie.error());
    }
  }
  QV_CO_TRY(auto loop, co_await deliver_to_devices(l, devices));
  if (loop == FineDelGiro::RigaEliminata) {
    l.answer = l.client_id;
    co_return PassoDellInvio::Fatto;
  }
  co_return PassoDellInvio::Chiusura;
}

}  // namespace

boost::asio::awaitable<Result<std::string>> send_to_peer_devices(std::shared_ptr<Engine> engine, const SendRequest& r,
                                                                 ClaimedRow& claimed, ClaimedRows& claims) {
  LavoroDiInvio l{engine,          r,       r.body, genere_dell_invio(r.body), {}, {}, fresh_uuid_text(),
                  r.row ? r.row->second : fresh_uuid_text(), claimed, claims};
  for (auto passo = PassoDellInvio::Controllo; passo != PassoDellInvio::Fatto;) {
    Result<PassoDellInvio> next = PassoDellInvio::Fatto;
    switch (passo) {
      case PassoDellInvio::Controllo: next = check_step(l); break;
      case PassoDellInvio::Riga: next = co_await row_step(l); break;
      case PassoDellInvio::Avviso: next = co_await notice_step(l); break;
      case PassoDellInvio::Risoluzione: next = co_await resolve_step(l); break;
      case PassoDellInvio::PerDispositivo: next = co_await per_device_step(l); break;
      case PassoDellInvio::Chiusura: next = co_await settle_step(l); break;
      case PassoDellInvio::Fatto: break;
    }
    if (!next) {
      drop_first_copy_mark(l);
      drop_taken_entries(l);
      take_back_copies_sealed_beside(*engine, std::move(l.copie_sigillate));
      co_return std::unexpected(std::move(next).error());
    }
    passo = *next;
  }
  drop_first_copy_mark(l);
  drop_taken_entries(l);
  take_back_copies_sealed_beside(*engine, std::move(l.copie_sigillate));
  co_return std::move(l.answer);
}

}  // namespace qv::client
