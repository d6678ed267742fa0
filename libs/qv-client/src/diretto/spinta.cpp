/*
 * Moves outbox entries over direct streams between devices, and gives them to the service when a
 * stream does not deliver them. hold_for_direct_delivery stores an entry and holds it,
 * pump_connection writes held or waiting rows to a stream, take_receipt settles them, and a
 * periodic upkeep hands back those it finds overdue. All share the delivery table in the engine's
 * direct state, under its lock. Decisions are made under that lock and collected; events, service
 * sends and further pumping happen after it is released, as they may need the lock again.
 */
#include "diretto/spinta.hpp"

#include <algorithm>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "diretto/vicinanza.hpp"
#include "qv/client/diretto/consegna_diretta.hpp"
#include "qv/client/dispositivi.hpp"
#include "qv/client/porte.hpp"
#include "qv/client/stato_della_sessione.hpp"
#include "qv/client/diretto/file_diretti.hpp"
#include "qv/trasporto/api/messaggi.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/store/messaggi/outbox.hpp"
#include "qv/store/messaggi/righe.hpp"
#include "qv/store/messaggi/senza_frame.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/store/account/identita.hpp"

namespace qv::client {

namespace {

using protocol::ClientFrame;
using protocol::FrameDiretto;
using protocol::Uscita;

const ClientFrame::Send* send_of(const Uscita& voce) {
  const auto* socket = std::get_if<Uscita::Socket>(&voce.value);
  return socket ? std::get_if<ClientFrame::Send>(&socket->frame.value) : nullptr;
}

// A sealed entry without a_due is treated as having no direct target, so target_of returns none
// and it is left to the service.
const protocol::SealedSendRequest* sealed_of(const Uscita& voce) {
  const auto* sigillata = std::get_if<Uscita::Sigillata>(&voce.value);
  return sigillata && sigillata->a_due ? &sigillata->richiesta : nullptr;
}

// The device the entry goes to, when a stream may carry it.
std::optional<IdentitaDiretta> target_of(const Uscita& voce) {
  if (const auto* send = send_of(voce)) return IdentitaDiretta{send->to, send->to_device};
  if (const auto* richiesta = sealed_of(voce)) return IdentitaDiretta{richiesta->to, richiesta->to_device};
  return std::nullopt;
}

// Call only for an entry to which target_of gave a device: anything that is not a socket send is
// taken to be a sealed one, and its pointer is followed unchecked.
FrameDiretto consegna_of(std::uint64_t n, const Uuid& verso, const Uscita& voce) {
  if (const auto* send = send_of(voce)) {
    return {FrameDiretto::Consegna{n, verso, {protocol::BustaDiretta::Socket{send->initial, send->envelope}}}};
  }
  return {FrameDiretto::Consegna{n, verso, {protocol::BustaDiretta::Sigillata{sealed_of(voce)->sealed}}}};
}

// Returns a reference into the entry, so the entry must outlive its use.
const std::optional<std::int64_t>& outbox_row_of(const Uscita& voce) {
  return std::visit([](const auto& v) -> const std::optional<std::int64_t>& { return v.riga; }, voce.value);
}

// What one pump decided while holding the direct state's lock, to be carried out once it is
// released.
struct Spinta {
  bool scritto = false;
  bool chiusa = false;
  std::vector<std::pair<std::int64_t, Uscita>> al_servizio;
  std::optional<protocol::IdentityAddress> da_rileggere;
};

// Whether an outbox entry still carries the message's client id: a copy for another device.
bool carried_by_outbox(Engine& engine, const std::string& client_id) {
  auto store = engine.store.lock();
  auto righe = store::outbox_list(*store);
  // An unreadable outbox counts as still carrying the message, so acceptance is not announced on a
  // guess.
  if (!righe) return true;
  return std::ranges::any_of(*righe, [&](const store::OutboxEntry& riga) {
    auto voce = protocol::parse_uscita(riga.payload);
    const auto* send = voce ? send_of(*voce) : nullptr;
    return send && send->client_id == client_id;
  });
}

// Settles a row whose receipt said it was taken: removes it from the outbox, moves the message to
// delivered, and tells the rest of the client. The caller has already dropped the row from the
// delivery table.
void direct_delivery_confirmed(Engine& engine, std::int64_t riga, const Uscita& voce, bool aperta) {
  const auto& messaggio = outbox_row_of(voce);
  const auto& uid = std::visit([](const auto& v) -> const std::optional<std::string>& { return v.uid; }, voce.value);
  const auto verso = target_of(voce);
  bool ad_altri = false;
  {
    auto store = engine.store.lock();
    (void)store::outbox_delete(*store, riga);
    auto identity = store::identity_load(*store);
    // False for a copy to one of our own devices, and also when our identity can't be loaded; then
    // no direct delivery to the contact is announced.
    ad_altri = identity && verso && verso->indirizzo != identity->address;
    if (messaggio) {
      auto row = store::get_message(*store, *messaggio);
      // Only an outgoing message still queued, sending or sent moves to delivered, so a receipt
      // does not overwrite some other state.
      if (row && *row && (*row)->outgoing &&
          ((*row)->state == store::kInCoda || (*row)->state == store::kInInvio || (*row)->state == store::kInviato)) {
        (void)store::set_message_state_unless(*store, *messaggio, store::kConsegnato);
      }
    }
  }
  // Runs after this row's deletion, so the row can't find itself: the message is accepted when no
  // copy with its client id is left. With copies for two devices, the first receipt finds the
  // other row and says nothing, the second announces it.
  if (const auto* send = send_of(voce); send && !carried_by_outbox(engine, send->client_id)) {
    engine.linea.directory.lock()->erase(send->client_id);
    push_event(engine, eventi::MessageAccepted{send->client_id, messaggio});
  }
  if (messaggio && uid && ad_altri && aperta) {
    remember_delivered_uid(engine, *uid);
    raise_event(engine, eventi::ConsegnatoDiretto{protocol::address_to_text(verso->indirizzo), *uid});
  }
  // Once the outbox is empty, the messages still marked as going out are settled.
  (void)store::settle_queued_rows(*engine.store.lock());
}

}  // namespace

// Ends the streams' hold on a row and counts a failed try. False when the row was not held, so two
// causes, such as a refusal and an expiry, can't send it to the service twice. Callers must hold
// the direct state's lock and erase the row from voci only afterwards, as the entry is read here
// to note socket sends in restituite.
bool hand_back(ConsegneDirette& consegne, std::int64_t riga) {
  if (consegne.tavola.in_volo.erase(riga) == 0) return false;
  ++consegne.tentativi[riga];
  const auto voce = consegne.voci.find(riga);
  if (voce != consegne.voci.end() && send_of(voce->second)) consegne.restituite.insert(riga);
  return true;
}

namespace {

// A sealed row handed back goes to the service on its own; on a passing failure it stays in the
// outbox for the next flush, on a refusal it is dropped and its message is not sent.
boost::asio::awaitable<void> post_sealed_row(std::shared_ptr<Engine> engine, std::int64_t riga) {
  std::optional<Uscita::Sigillata> entry;
  {
    auto store = engine->store.lock();
    auto righe = store::outbox_list(*store);
    if (!righe) co_return;
    for (const auto& r : *righe) {
      if (r.id != riga) continue;
      auto read = protocol::parse_uscita(r.payload);
      if (read && std::holds_alternative<Uscita::Sigillata>(read->value)) entry = std::get<Uscita::Sigillata>(read->value);
    }
    if (!entry) co_return;
    // The key is written to the outbox before posting, so that a retry after a lost answer repeats
    // the same key and can be recognised as the same send.
    if (!entry->idempotenza) {
      entry->idempotenza = random_hex_id();
      (void)store::outbox_update(*store, riga, as_bytes(protocol::serialize_uscita(Uscita{*entry})));
    }
  }
  // The store lock from the block above is released by now; holding it across this wait would
  // block the other users of the store for a whole network call.
  auto posted = co_await trasporto::post_sealed(*engine->net, entry->richiesta, entry->idempotenza);
  auto store = engine->store.lock();
  if (posted) {
    (void)store::outbox_delete(*store, riga);
    if (entry->riga) (void)store::set_state_if_sending(*store, *entry->riga, store::kConsegnato);
  } else {
    const ClientError failure = client_error_from_api(posted.error());
    const std::uint16_t status = http_status(failure);
    // A network error, 429 or 503 leaves the row where it is for another try; a 400 deletes it and
    // marks the message as not sent.
    const bool passing =
        failure.codice() == Codice::rete || status == 0 || status == 429 || (status >= 502 && status <= 504);
    if (!passing) {
      (void)store::outbox_delete(*store, riga);
      if (entry->riga) (void)store::set_state_if_sending(*store, *entry->riga, store::kNonInviato);
    }
  }
  (void)store::settle_queued_rows(*store);
}

// Taken as the service path takes its rows, so that no stream carries it while it is posted.
boost::asio::awaitable<void> send_sealed_row(std::shared_ptr<Engine> engine, std::int64_t riga) {
  AttesaDelServizio* servizio = engine->attesa_del_servizio.get();
  // If the row can't be claimed, somebody else has it or it may not be posted now: leave without
  // touching the outbox.
  if (!check_may_sign(*engine) || !servizio || !servizio->take_sealed_post(*engine, riga)) co_return;
  co_await post_sealed_row(engine, riga);
  servizio->release_sealed_post(*engine, riga);
}

}  // namespace

// A socket entry goes to the current sender if there is one; without it nothing is done here and
// the row remains in the outbox. A sealed entry needs a request of its own, so it is posted from a
// spawned task.
void send_via_service(Engine& engine, std::int64_t riga, const Uscita& voce) {
  if (const auto* socket = std::get_if<Uscita::Socket>(&voce.value)) {
    auto sender = engine.linea.sender.lock();
    if (*sender) (void)(*sender)->metti(VoceInUscita{riga, *socket});
    return;
  }
  const auto executor = *engine.runtime.lock();
  auto shared = engine.self.lock();
  if (executor && shared) esecuzione::spawn_task(*executor, send_sealed_row(std::move(shared), riga));
}

// Fills one stream with the outbox rows meant for its device, in outbox order, until
// kConsegneInAttesa deliveries await a receipt. Safe to repeat: rows already on a stream are
// skipped, and a connection that is unknown, not open or not yet identified is left alone.
void pump_connection(Engine& engine, std::uint64_t conn) {
  const std::uint64_t now = engine.orologio->unix_ms();
  // A negative setting counts as 0; cast directly to unsigned it would put the deadline out of
  // reach.
  const auto wait_for_receipt = static_cast<std::uint64_t>(std::max<std::int64_t>(engine.config.attesa_ricevuta_diretta.count(), 0));
  Spinta spinta;
  {
    auto stato = engine.diretto.lock();
    // Read under this lock, where the session notes a send before it writes one, and before the
    // outbox is listed, as an answer's entry leaves the outbox before its note goes.
    const RigheAlServizio al_servizio =
        engine.attesa_del_servizio ? engine.attesa_del_servizio->rows_awaiting_service(engine, now) : RigheAlServizio{};
    ConsegneDirette& c = deliveries_of(*stato);
    auto found = c.tavola.connessioni.find(conn);
    if (found == c.tavola.connessioni.end() || !found->second.aperta() || !found->second.remota) return;
    ConnessioneDiretta& flusso = found->second;
    const IdentitaDiretta chi = *flusso.remota;
    const bool sbarrato = relay_bars_direct(engine, c);
    const VerdettoDiretto verdetto = direct_peer_verdict(engine, sbarrato, chi.indirizzo, chi.dispositivo);
    // The verdict is taken again at each pump, so a peer no longer admitted loses the stream:
    // unsent frames are dropped and the stream closes. If the device list was the reason, it is
    // refreshed after the lock.
    if (verdetto != VerdettoDiretto::Ammesso) {
      flusso.invio.da_scrivere.clear();
      flusso.invio.chiusa = true;
      spinta.chiusa = true;
      if (verdetto == VerdettoDiretto::Elenco) spinta.da_rileggere = chi.indirizzo;
    } else {
      std::vector<store::OutboxEntry> righe;
      {
        // Taken inside the direct state's lock, as hold_for_direct_delivery does too. Code that
        // needs both must keep this order, or two threads could wait for each other.
        auto store = engine.store.lock();
        righe = store::outbox_list(*store).value_or(std::vector<store::OutboxEntry>{});
      }
      std::vector<std::int64_t> da_restituire;
      for (const auto& riga : righe) {
        if (flusso.in_attesa.size() >= kConsegneInAttesa) break;
        const auto volo = c.tavola.in_volo.find(riga.id);
        if (volo != c.tavola.in_volo.end() && volo->second.via_connessione) continue;
        std::optional<Uscita> voce;
        // The entry kept since the row was held spares a second parse; a row found only in the
        // outbox is parsed from its payload.
        if (auto kept = c.voci.find(riga.id); kept != c.voci.end()) {
          voce = kept->second;
        } else if (auto read = protocol::parse_uscita(riga.payload)) {
          voce = std::move(*read);
        }
        if (!voce || target_of(*voce) != chi) continue;
        // What the service may still be answering holds back the later rows, so they keep their
        // order; a row held for the streams is theirs.
        const bool tenuta = volo != c.tavola.in_volo.end();
        // A row just sent to the service stops the whole pass, while one merely awaiting its
        // answer is skipped and later rows may still go.
        if (!tenuta && al_servizio.appena_inviate.contains(riga.id)) break;
        if (!tenuta && al_servizio.in_attesa.contains(riga.id)) continue;
        // A row that has used up its direct tries stays for the service; the count grows in
        // hand_back.
        if (c.tentativi[riga.id] > kTentativiDiretti) continue;
        const std::uint64_t n = flusso.prossima_consegna++;
        // True means the row does not travel on this stream. Its tries are cleared, and if it was
        // held it goes back to the service below; if not, it simply stays in the outbox. The
        // delivery number is used up either way.
        if (write_direct_frame(flusso.invio, consegna_of(n, chi.dispositivo, *voce), now)) {
          c.tentativi.erase(riga.id);
          if (volo != c.tavola.in_volo.end()) da_restituire.push_back(riga.id);
          continue;
        }
        // The receipt names only the number, so this entry is what leads take_receipt back to the
        // row.
        flusso.in_attesa[n] = riga.id;
        flusso.ultima_consegna_ms = now;
        // Replaces a plain hold with one tied to this connection and restarts the deadline: at now
        // 10,000 with a wait of 5,000 it expires at 15,000.
        c.tavola.in_volo[riga.id] = InVoloDiretto{true, conn, now + wait_for_receipt};
        c.voci[riga.id] = std::move(*voce);
        spinta.scritto = true;
      }
      for (const std::int64_t riga : da_restituire) {
        if (hand_back(c, riga)) spinta.al_servizio.emplace_back(riga, c.voci[riga]);
        c.voci.erase(riga);
      }
      // Writing may itself have closed the stream, so the flag is read after the last frame; a
      // closing stream then gets the close event and no write event.
      spinta.chiusa = flusso.invio.chiusa;
    }
  }
  if (spinta.da_rileggere) refresh_peer_device_list(engine, *spinta.da_rileggere);
  if (spinta.chiusa) raise_event(engine, eventi::DirettoChiudi{conn});
  if (spinta.scritto && !spinta.chiusa) raise_event(engine, eventi::DirettoDaScrivere{conn});
  for (const auto& [riga, voce] : spinta.al_servizio) send_via_service(engine, riga, voce);
}

void pump_all_connections(Engine& engine) {
  std::vector<std::uint64_t> aperte;
  {
    // Only the ids are copied out, because pump_connection takes this same lock. A connection that
    // goes away in between is not found there and is skipped.
    auto stato = engine.diretto.lock();
    for (const auto& [conn, flusso] : deliveries_of(*stato).tavola.connessioni) {
      if (flusso.aperta()) aperte.push_back(conn);
    }
  }
  for (const std::uint64_t conn : aperte) pump_connection(engine, conn);
}

void take_receipt(Engine& engine, const RicevutaLetta& ricevuta) {
  std::optional<std::pair<std::int64_t, Uscita>> confermata;
  std::optional<std::pair<std::int64_t, Uscita>> al_servizio;
  {
    auto stato = engine.diretto.lock();
    ConsegneDirette& c = deliveries_of(*stato);
    auto found = c.tavola.connessioni.find(ricevuta.conn);
    if (found == c.tavola.connessioni.end()) return;
    // A receipt for an unknown number, or a second one for the same delivery, ends here without
    // effect.
    auto pending = found->second.in_attesa.find(ricevuta.n);
    if (pending == found->second.in_attesa.end()) return;
    const std::int64_t riga = pending->second;
    found->second.in_attesa.erase(pending);
    auto voce = c.voci.find(riga);
    if (ricevuta.presa) {
      c.tentativi.erase(riga);
      // A row already handed back is no longer in flight, so its late receipt does not confirm it
      // a second time.
      if (c.tavola.in_volo.erase(riga) > 0 && voce != c.voci.end()) confermata.emplace(riga, voce->second);
    } else if (hand_back(c, riga) && voce != c.voci.end()) {
      al_servizio.emplace(riga, voce->second);
    }
    // Last, since both branches copy the entry out through this iterator.
    if (voce != c.voci.end()) c.voci.erase(voce);
  }
  if (confermata) direct_delivery_confirmed(engine, confermata->first, confermata->second, ricevuta.aperta);
  if (al_servizio) send_via_service(engine, al_servizio->first, al_servizio->second);
  // The receipt freed a place among the awaited deliveries, so the next rows can go at once.
  pump_connection(engine, ricevuta.conn);
}

namespace {

// One tick of the streams' upkeep, then what it decided, with no lock held.
bool upkeep_once(Engine& engine) {
  const std::uint64_t now = engine.orologio->unix_ms();
  GiroDiretto giro;
  std::vector<std::pair<std::int64_t, Uscita>> al_servizio;
  {
    auto stato = engine.diretto.lock();
    ConsegneDirette& c = deliveries_of(*stato);
    giro = upkeep_tick(c.tavola, now, c.vettore.in_primo_piano, c.vettore.attivo);
    for (const std::int64_t riga : giro.da_restituire) {
      if (hand_back(c, riga)) al_servizio.emplace_back(riga, c.voci[riga]);
      c.voci.erase(riga);
    }
    for (const std::uint64_t conn : giro.da_chiudere) {
      // A connection listed for closing but still in the table keeps its state; only one already
      // removed is cleaned up.
      if (c.tavola.connessioni.contains(conn)) continue;
      c.aperture.erase(conn);
      // Deliveries still being taken keep theirs until their task ends.
      if (auto arrivi = c.arrivi.find(conn); arrivi != c.arrivi.end() && !arrivi->second.in_corso) c.arrivi.erase(arrivi);
    }
    // Neighbours are kept for the current announcement period and one either side: in period 100,
    // those of 99 to 101 stay and 98 goes. Both subtractions run larger minus smaller, as the
    // values are unsigned.
    const std::uint64_t periodo = now / kPeriodoDiAnnuncio;
    std::erase_if(c.vicini, [&](const auto& v) {
      const std::uint64_t p = v.second.periodo;
      return (p > periodo ? p - periodo : periodo - p) > 1;
    });
  }
  for (const std::uint64_t conn : giro.da_chiudere) raise_event(engine, eventi::DirettoChiudi{conn});
  for (const std::uint64_t conn : giro.da_scrivere) raise_event(engine, eventi::DirettoDaScrivere{conn});
  if (giro.annuncia) announce_if_enabled(engine);
  for (const auto& [riga, voce] : al_servizio) send_via_service(engine, riga, voce);
  for (const std::uint64_t conn : giro.da_spingere) pump_connection(engine, conn);
  if (giro.controlla_la_chiave) {
    const protocol::Mia mia = mia_get(*engine.store.lock());
    if (own_key_too_old(mia, now) || own_key_dated_ahead(mia, now)) rotate_proximity_key(engine, std::nullopt);
  }
  auto stato = engine.diretto.lock();
  ConsegneDirette& c = deliveries_of(*stato);
  const bool ancora = c.vettore.attivo || !c.tavola.connessioni.empty() || !c.tavola.in_volo.empty();
  // Cleared under the same lock that found nothing left to do. A start_upkeep called earlier sees
  // the loop still running, and one called later starts a new loop, so no work falls in between.
  if (!ancora) c.giro_in_corso = false;
  return ancora;
}

// Holds the engine weakly between ticks and ends when it is gone, or when upkeep_once finds
// nothing left to look after.
boost::asio::awaitable<void> upkeep_task(std::weak_ptr<Engine> debole) {
  for (;;) {
    auto engine = debole.lock();
    if (!engine) co_return;
    co_await engine->orologio->fino_a(engine->orologio->adesso() + std::chrono::milliseconds(kCadenzaDiretta));
    if (!upkeep_once(*engine)) co_return;
    // Back through the executor each tick, so that a clock whose waits end at once cannot hold
    // the runtime's thread, nor its stop, for good.
    co_await boost::asio::post(co_await boost::asio::this_coro::executor, boost::asio::use_awaitable);
  }
}

}  // namespace

void start_upkeep(Engine& engine) {
  {
    auto stato = engine.diretto.lock();
    ConsegneDirette& c = deliveries_of(*stato);
    if (c.giro_in_corso) return;
    // Set before the task is spawned, so that a second caller returns instead of starting another
    // loop; without an executor it is cleared again below, and a later call can try.
    c.giro_in_corso = true;
  }
  const auto executor = *engine.runtime.lock();
  if (executor) {
    esecuzione::spawn_task(*executor, upkeep_task(engine.self));
    return;
  }
  deliveries_of(*engine.diretto.lock()).giro_in_corso = false;
}

// True means the streams have the entry and the caller must not send it elsewhere; false means it
// is not held and has to go the usual way; an error means it could not be stored. `tenuta` names a
// row already in the outbox, and without it a new row is inserted.
std::expected<bool, ClientError> hold_for_direct_delivery(Engine& engine, const Uscita& entry,
                                                          std::optional<std::int64_t> tenuta) {
  const auto target = target_of(entry);
  if (!target) return false;
  const std::uint64_t now = engine.orologio->unix_ms();
  const IdentitaDiretta chi = *target;
  std::optional<std::uint64_t> aperta;
  std::optional<VicinoSentito> sentito;
  bool qualcuna = false;
  {
    auto stato = engine.diretto.lock();
    ConsegneDirette& c = deliveries_of(*stato);
    if (!direct_delivery_allowed(engine, c)) return false;
    for (const auto& [conn, flusso] : c.tavola.connessioni) {
      // A stream still opening has no confirmed remote yet, so it is matched by the device
      // expected when it was started.
      const bool sua = flusso.remota == chi || (!flusso.remota && c.aperture[conn].atteso == chi);
      if (!sua || flusso.invio.chiusa) continue;
      qualcuna = true;
      if (flusso.aperta()) aperta = conn;
    }
    const std::uint64_t periodo = now / kPeriodoDiAnnuncio;
    for (const auto& [chiave, v] : c.vicini) {
      const std::uint64_t distanza = v.periodo > periodo ? v.periodo - periodo : periodo - v.periodo;
      if (v.indirizzo != chi.indirizzo || v.dispositivo != chi.dispositivo || distanza > 1) continue;
      if (!sentito || v.sentito_ms > sentito->sentito_ms) sentito = v;
    }
    // Neither an open stream nor a recent sighting: a stream that is only opening is not enough to
    // hold the entry.
    if (!aperta && !sentito) return false;
    std::int64_t riga = tenuta.value_or(0);
    // A stream may have carried a row already kept in the outbox: it is not held again.
    if (tenuta && c.tavola.in_volo.contains(*tenuta)) return true;
    if (!tenuta) {
      auto store = engine.store.lock();
      const std::string text = protocol::serialize_uscita(entry);
      auto inserted = store::outbox_insert(*store, as_bytes(text), static_cast<std::int64_t>(now));
      if (!inserted) return std::unexpected(client_error_from_store(inserted.error()));
      riga = *inserted;
    }
    const auto trattenuta = static_cast<std::uint64_t>(std::max<std::int64_t>(engine.config.trattenuta_diretta.count(), 0));
    // Held with no connection yet; the deadline bounds how long the row may wait for a stream
    // before upkeep can hand it back.
    c.tavola.in_volo[riga] = InVoloDiretto{false, std::nullopt, now + trattenuta};
    c.voci[riga] = entry;
  }
  // Outside the block above, because both this and the pump take the direct state's lock
  // themselves.
  start_upkeep(engine);
  if (aperta) {
    pump_connection(engine, *aperta);
  } else if (!qualcuna) {
    // With no stream open, the check above guarantees a sighting here. A stream already opening
    // gets no second connect; the row waits for it.
    raise_event(engine, eventi::DirettoCollega{sentito->vicino, sentito->estremi, sentito->porta});
  }
  return true;
}

}  // namespace qv::client
