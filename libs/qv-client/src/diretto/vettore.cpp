/*
 * Carries direct streams between the transport, which moves raw bytes, and the engine. A stream is
 * opened with a queued hello, then fed whatever arrives: first the peer's hello, then its sealed
 * `ciao`, then receipts and deliveries. Deliveries wait in a queue per stream that a single task
 * empties in order, and each answer goes back through the stream's outgoing chunks, which the
 * transport collects when an event tells it to. The tables are shared under the direct-delivery
 * lock; slow work and events happen outside it, so a stream is looked up again after each gap.
 */
#include "qv/client/diretto/vettore.hpp"

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>

#include "diretto/spinta.hpp"
#include "diretto/vicinanza.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/client/contatti.hpp"
#include "qv/client/diretto/consegna_diretta.hpp"
#include "qv/client/porte.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/store/account/identita.hpp"

namespace qv::client {

namespace {

using protocol::FrameDiretto;
using protocol::PercheBasta;

// What the reading of one stream asks for once the lock is released.
struct Letto {
  // Gathered under the lock and handed to take_receipt once it is released.
  std::vector<RicevutaLetta> ricevute;
  // The stream's task is to be started for the deliveries read.
  bool da_prendere = false;
  // The peer's list is too old to let it in: it is fetched again for the next stream.
  std::optional<protocol::IdentityAddress> da_rileggere;
  // Set when this read completed the opening, so that the stream is pushed for the first time.
  bool aperta_ora = false;
  bool chiusa = false;
  bool da_scrivere = false;
};

// The reason can be sent only once there is a key to seal it with, so a stream still exchanging
// clear hellos is closed without a word.
void close_with(ConnessioneDiretta& flusso, PercheBasta perche, std::uint64_t now, Letto& letto) {
  if (flusso.aperta() || flusso.fase == FaseDiretta::Ciao) {
    (void)write_direct_frame(flusso.invio, {FrameDiretto::Basta{perche}}, now);
  }
  flusso.invio.chiusa = true;
  letto.chiusa = true;
}

// The key under which the listening side's proximity key salts the stream: ours when we
// listen, the dialled contact's when we call.
std::optional<Key32> listener_key(Engine& engine, const AperturaDelFlusso& apertura) {
  auto store = engine.store.lock();
  if (apertura.ruolo == RuoloDiretto::Ascolta) {
    const protocol::Mia mia = mia_get(*store);
    if (!mia.corrente) return std::nullopt;
    return mia.corrente->chiave;
  }
  // A caller that does not know whom it dialled has no key to derive with, and the opening fails.
  if (!apertura.atteso) return std::nullopt;
  auto identity = store::identity_load(*store);
  // The dialled device may be another one of our own address; it listens under our own proximity
  // key, which is not among the contacts' keys.
  if (identity && identity->address == apertura.atteso->indirizzo) {
    const protocol::Mia mia = mia_get(*store);
    if (mia.corrente) return mia.corrente->chiave;
    return std::nullopt;
  }
  const protocol::DeiContatti contatti = dei_contatti_get(*store);
  const auto found = contatti.per.find(protocol::address_to_text(apertura.atteso->indirizzo));
  if (found == contatti.per.end() || !found->second.corrente) return std::nullopt;
  return found->second.corrente->chiave;
}

struct Io {
  IdentitaDiretta chi;
  crypto::SigningSeed seme;
};
std::optional<Io> who_am_i(Engine& engine) {
  auto store = engine.store.lock();
  auto identity = store::identity_load(*store);
  auto device = store::device_id_get(*store);
  if (!identity || !device) return std::nullopt;
  return Io{{identity->address, *device}, identity->keys.signing_seed};
}

// The stream's frames after its opening; its deliveries join its queue.
void read_frames(ConnessioneDiretta& flusso, ArriviDelFlusso& arrivi, std::vector<FrameDiretto> frames, const Uuid& mio,
                 std::uint64_t now, Letto& letto) {
  for (auto& frame : frames) {
    // Any frame counts as a sign of life, whatever its kind.
    flusso.ultima_ricevuta_ms = now;
    if (auto* r = std::get_if<FrameDiretto::Ricevuta>(&frame.value)) {
      letto.ricevute.push_back({flusso.conn, r->n, r->presa, r->aperta});
    } else if (auto* consegna = std::get_if<FrameDiretto::Consegna>(&frame.value)) {
      // An envelope for another device breaks the stream's rules.
      if (consegna->verso != mio) {
        close_with(flusso, PercheBasta::Protocollo, now, letto);
        return;
      }
      // Queued in the order read. The flag is set under the same lock that the stream's task holds
      // to clear it, so at most one task runs for a stream and no delivery is left without one.
      // Three deliveries in one read start one task.
      arrivi.coda.push_back(std::move(*consegna));
      if (!arrivi.in_corso) letto.da_prendere = arrivi.in_corso = true;
      ++flusso.in_arrivo;
    } else if (std::holds_alternative<FrameDiretto::Basta>(frame.value)) {
      // The peer has ended the stream, so no closing frame goes back; the frames after this one
      // are not read.
      flusso.invio.chiusa = true;
      letto.chiusa = true;
      return;
    } else if (std::holds_alternative<FrameDiretto::Ciao>(frame.value)) {
      // The opening removes the first `ciao` before calling here, so one seen now is a repeat.
      close_with(flusso, PercheBasta::Protocollo, now, letto);
      return;
    }
  }
}

// The work after the writes of one stream's deliveries, one job after another, beside the
// stream's task; it holds the engine only while a job runs.
class SeguitiDelFlusso final : public SeguitiDiretti, public std::enable_shared_from_this<SeguitiDelFlusso> {
 public:
  SeguitiDelFlusso(std::weak_ptr<Engine> engine, boost::asio::any_io_executor executor)
      : engine_(std::move(engine)), executor_(std::move(executor)) {}

  // Starts a run only if none is going; otherwise the current run picks the job up. The run owns a
  // shared pointer to this object, which must therefore be held by one already.
  void queue(Lavoro lavoro) override {
    {
      std::lock_guard l(m_);
      coda_.push_back(std::move(lavoro));
      if (in_corso_) return;
      in_corso_ = true;
    }
    esecuzione::spawn_task(executor_, run(shared_from_this()));
  }

 private:
  static boost::asio::awaitable<void> run(std::shared_ptr<SeguitiDelFlusso> self) {
    for (;;) {
      std::optional<Lavoro> lavoro;
      {
        std::lock_guard l(self->m_);
        // Emptiness is tested and the flag cleared under one lock: a job queued just after finds
        // the flag down and starts a new run, instead of waiting for one that is ending.
        if (self->coda_.empty()) {
          self->in_corso_ = false;
          co_return;
        }
        lavoro.emplace(std::move(self->coda_.front()));
        self->coda_.pop_front();
      }
      auto engine = self->engine_.lock();
      // With the engine gone the remaining jobs are dropped one by one, without running, until the
      // queue is empty.
      if (!engine) continue;
      co_await (*lavoro)(*engine);
    }
  }

  std::weak_ptr<Engine> engine_;
  boost::asio::any_io_executor executor_;
  std::mutex m_;
  std::deque<Lavoro> coda_;
  bool in_corso_ = false;
};

// What the peer's delivery comes to: refused by the admission, or the receiving path's answer.
struct Esito {
  bool ammessa = false;
  PresaDiretta presa;
};

// The answer to one delivery, under the direct-delivery lock; false when the stream is gone.
bool answer_delivery(ConsegneDirette& c, std::uint64_t conn, std::uint64_t n, const Esito& esito, std::uint64_t now) {
  auto found = c.tavola.connessioni.find(conn);
  if (found == c.tavola.connessioni.end()) return false;
  ConnessioneDiretta& flusso = found->second;
  // Undoes the count made when the delivery was read, whether it was admitted or not.
  if (flusso.in_arrivo > 0) --flusso.in_arrivo;
  if (!esito.ammessa) {
    // Refused: the peer is told nothing, and nothing more leaves for it.
    flusso.invio.da_scrivere.clear();
  } else {
    (void)write_direct_frame(flusso.invio, {FrameDiretto::Ricevuta{n, esito.presa.presa, esito.presa.aperta}}, now);
    if (esito.presa.protocollo && flusso.aperta()) {
      (void)write_direct_frame(flusso.invio, {FrameDiretto::Basta{PercheBasta::Protocollo}}, now);
    }
  }
  // A refusal and a breach of protocol both end the stream, but only the second tells the peer
  // why.
  if (!esito.ammessa || esito.presa.protocollo) flusso.invio.chiusa = true;
  return true;
}

// One stream's deliveries, taken one at a time in the order they came: each is let in by the
// verdict on its peer as it stands now, taken by the receiving path and answered before the next.
// Between two it holds the engine only weakly; it ends once none waits.
boost::asio::awaitable<void> direct_connection_task(std::weak_ptr<Engine> debole, std::uint64_t conn) {
  for (;;) {
    // Taken anew at each turn and released at its end, so that a long queue does not keep the
    // engine alive between two deliveries.
    auto engine = debole.lock();
    if (!engine) co_return;
    std::optional<FrameDiretto::Consegna> consegna;
    IdentitaDiretta da;
    std::shared_ptr<SeguitiDiretti> seguiti;
    bool sbarrato = false;
    {
      auto stato = engine->diretto.lock();
      ConsegneDirette& c = deliveries_of(*stato);
      auto found = c.arrivi.find(conn);
      if (found == c.arrivi.end()) co_return;
      if (found->second.coda.empty()) {
        // The stream's work after its deliveries stays in order from one run of this task to
        // the next, as long as the stream is there.
        if (c.tavola.connessioni.contains(conn)) {
          found->second.in_corso = false;
        } else {
          c.arrivi.erase(found);
        }
        co_return;
      }
      consegna.emplace(std::move(found->second.coda.front()));
      found->second.coda.pop_front();
      da = found->second.da;
      seguiti = found->second.seguiti;
      // Read under the lock, since it depends on the shared state; the verdict that uses it is
      // asked for after the release.
      sbarrato = relay_bars_direct(*engine, c);
    }
    Esito esito;
    const VerdettoDiretto verdetto = direct_peer_verdict(*engine, sbarrato, da.indirizzo, da.dispositivo);
    // A peer whose list is out of date is refused this time as well; the refresh can only help a
    // later stream.
    if (verdetto == VerdettoDiretto::Elenco) refresh_peer_device_list(*engine, da.indirizzo);
    if (verdetto == VerdettoDiretto::Ammesso) {
      esito.ammessa = true;
      esito.presa = co_await engine->ricezione_diretta->receive_direct_delivery(
          *engine, da.indirizzo, da.dispositivo, std::move(consegna->busta), std::move(seguiti));
    }
    bool c_e = false;
    {
      auto stato = engine->diretto.lock();
      c_e = answer_delivery(deliveries_of(*stato), conn, consegna->n, esito, engine->orologio->unix_ms());
    }
    // The event comes after the lock is released, because the listener may come straight back for
    // the chunks.
    if (c_e) raise_event(*engine, eventi::DirettoDaScrivere{conn});
  }
}

// Starts the stream's task for the deliveries its queue holds; outside the client's runtime
// nothing can take them, and they are dropped unanswered.
void take_deliveries(Engine& engine, std::uint64_t conn) {
  const auto executor = *engine.runtime.lock();
  const bool in_runtime = executor && engine.self.lock();
  {
    auto stato = engine.diretto.lock();
    ConsegneDirette& c = deliveries_of(*stato);
    auto found = c.arrivi.find(conn);
    if (found == c.arrivi.end()) return;
    if (!in_runtime) {
      c.arrivi.erase(found);
      return;
    }
    // Made once and kept with the entry, so that jobs from successive runs of the task share one
    // queue and stay in order.
    if (!found->second.seguiti) found->second.seguiti = std::make_shared<SeguitiDelFlusso>(engine.self, *executor);
  }
  esecuzione::spawn_task(*executor, direct_connection_task(engine.self, conn));
}

}  // namespace

void listen_direct_events(Engine& engine, AscoltoDiretto ascolto) {
  auto guard = engine.diretto.lock();
  // Held by shared pointer so that raise_event can copy it under the lock and call it outside; an
  // empty function removes the listener.
  deliveries_of(*guard).ascolto = ascolto ? std::make_shared<const AscoltoDiretto>(std::move(ascolto)) : nullptr;
}

// Must be called without the direct-delivery lock: it takes it itself, and the listener may call
// functions here that take it too. A listener replaced meanwhile still gets the event already
// under way.
void raise_event(Engine& engine, EventoDaSollevare evento) {
  std::shared_ptr<const AscoltoDiretto> ascolto;
  {
    auto guard = engine.diretto.lock();
    ascolto = deliveries_of(*guard).ascolto;
  }
  if (ascolto) (*ascolto)(evento);
}

void set_carrier_state(Engine& engine, const StatoDelVettore& stato) {
  {
    auto guard = engine.diretto.lock();
    ConsegneDirette& c = deliveries_of(*guard);
    // Only an active carrier with a new handle causes the reload. The store lock is taken inside
    // the direct-delivery lock here, so code that holds the store must not then ask for the other,
    // or the two could wait on each other.
    if (stato.attivo && stato.maniglia != c.vettore.maniglia) engine.contatti.load_passa_dal_server(*engine.store.lock());
    c.vettore = stato;
  }
  if (stato.attivo) start_upkeep(engine);
}

void note_nearby_device(Engine& engine, VicinoSentito vicino) {
  auto guard = engine.diretto.lock();
  // The key joins address and device, so two devices of one contact are kept apart and a new
  // sighting of the same device replaces the old one.
  const std::string chiave = protocol::address_to_text(vicino.indirizzo) + "#" + vicino.dispositivo.text();
  deliveries_of(*guard).vicini[chiave] = std::move(vicino);
}

std::uint64_t carrier_now_ms(Engine& engine) { return engine.orologio->unix_ms(); }

std::optional<ChiaviDegliAnnunci> announcement_keys(Engine& engine) {
  if (!direct_delivery_active(engine)) return std::nullopt;
  // Called before the store is locked below, since it takes that lock itself.
  auto io = who_am_i(engine);
  if (!io) return std::nullopt;
  auto store = engine.store.lock();
  auto mia = current_own_key(*store, system_random(), engine.orologio->unix_ms());
  if (!mia) return std::nullopt;
  ChiaviDegliAnnunci chiavi{io->chi.indirizzo, io->chi.dispositivo, mia->chiave, {}};
  for (const auto& [text, contatto] : dei_contatti_get(*store).per) {
    auto address = protocol::parse_address(text);
    // Contacts without a current key, or whose stored address does not parse, are left out of the
    // announcements.
    if (address && contatto.corrente) chiavi.dei_contatti.emplace_back(*address, contatto.corrente->chiave);
  }
  return chiavi;
}

// A device to call makes us the caller and fixes who must answer; none makes us the listener, open
// to whoever proves to be admitted. The transport then drives the stream with the number returned.
std::uint64_t open_direct_stream(Engine& engine, const std::optional<VicinoSentito>& chiamato) {
  const std::uint64_t now = engine.orologio->unix_ms();
  std::uint64_t conn = 0;
  {
    auto guard = engine.diretto.lock();
    ConsegneDirette& c = deliveries_of(*guard);
    conn = c.prossimo_conn++;
    ConnessioneDiretta flusso;
    flusso.conn = conn;
    flusso.creata_ms = now;
    // Its idle and silent times count from its opening.
    flusso.ultima_ricevuta_ms = now;
    flusso.ultima_consegna_ms = now;
    flusso.invio.ultimo_frame_ms = now;
    flusso.stretta_lunga = chiamato.has_value();
    AperturaDelFlusso apertura;
    apertura.ruolo = chiamato ? RuoloDiretto::Chiama : RuoloDiretto::Ascolta;
    if (chiamato) apertura.atteso = IdentitaDiretta{chiamato->indirizzo, chiamato->dispositivo};
    apertura.mio = make_hello(system_random());
    // The hello leaves as raw bytes, ahead of any sealed frame. No event is raised for it, so the
    // caller finds it by asking for the chunks.
    flusso.invio.da_scrivere.push_back(encode_hello(apertura.mio->saluto));
    c.tavola.connessioni.emplace(conn, std::move(flusso));
    c.aperture.emplace(conn, std::move(apertura));
  }
  start_upkeep(engine);
  return conn;
}

// Takes the next bytes of a stream, cut anywhere, and answers false once the stream is over. Calls
// for one stream must come in order and one at a time, because its phase is read under one lock
// and acted on under later ones.
bool feed_direct_stream(Engine& engine, std::uint64_t conn, ByteView arrivati) {
  const std::uint64_t now = engine.orologio->unix_ms();
  Letto letto;
  std::optional<AperturaDelFlusso> da_aprire;
  {
    auto guard = engine.diretto.lock();
    ConsegneDirette& c = deliveries_of(*guard);
    auto found = c.tavola.connessioni.find(conn);
    if (found == c.tavola.connessioni.end() || found->second.invio.chiusa) return false;
    AperturaDelFlusso& apertura = c.aperture[conn];
    if (found->second.fase == FaseDiretta::Saluti) {
      apertura.saluto_altrui.insert(apertura.saluto_altrui.end(), arrivati.begin(), arrivati.end());
      // Less than a whole hello: the bytes are kept and the stream waits for more.
      if (apertura.saluto_altrui.size() < kLunghezzaSaluto) return true;
      da_aprire = apertura;
    }
  }
  ByteView resto = arrivati;
  if (da_aprire) {
    // Keys and our greeting, read with no lock held, then put back.
    const Bytes tutto = da_aprire->saluto_altrui;
    const auto saluto = read_hello(ByteView(tutto).first(kLunghezzaSaluto));
    const auto chiave = listener_key(engine, *da_aprire);
    const auto me = who_am_i(engine);
    std::optional<ChiaviDellaStretta> chiavi;
    if (saluto && chiave && me) {
      if (auto derived = derive_handshake_keys(da_aprire->ruolo, *da_aprire->mio, *saluto, *chiave)) chiavi = std::move(*derived);
    }
    auto guard = engine.diretto.lock();
    ConsegneDirette& c = deliveries_of(*guard);
    auto found = c.tavola.connessioni.find(conn);
    if (found == c.tavola.connessioni.end()) return false;
    ConnessioneDiretta& flusso = found->second;
    // Without keys no frame can be sealed, so the stream is only marked closed.
    if (!chiavi) {
      flusso.invio.chiusa = true;
      letto.chiusa = true;
    } else {
      AperturaDelFlusso& apertura = c.aperture[conn];
      // Our ephemeral secret has done its work once the keys exist, and is let go.
      apertura.mio.reset();
      apertura.trascrizione = chiavi->trascrizione;
      apertura.lettura = LetturaDiretta{chiavi->lettura, 0, {}};
      flusso.invio.chiave = chiavi->invio;
      flusso.fase = FaseDiretta::Ciao;
      (void)write_direct_frame(flusso.invio, {make_ciao(apertura.ruolo, chiavi->trascrizione, me->chi, me->seme, 0)}, now);
      letto.da_scrivere = true;
      // Skips what belonged to the hello. With 40 bytes kept and 50 arriving, `tutto` has 90, 26
      // of them past the hello; 24 of the new bytes are used and the last 26 go on to the frame
      // reader.
      const std::size_t usati = arrivati.size() - (tutto.size() - kLunghezzaSaluto);
      resto = arrivati.subspan(usati);
    }
  }
  std::vector<FrameDiretto> frames;
  {
    auto guard = engine.diretto.lock();
    ConsegneDirette& c = deliveries_of(*guard);
    auto found = c.tavola.connessioni.find(conn);
    if (found == c.tavola.connessioni.end()) return false;
    ConnessioneDiretta& flusso = found->second;
    AperturaDelFlusso& apertura = c.aperture[conn];
    if (!letto.chiusa && apertura.lettura && !resto.empty()) {
      auto read = read_direct_frames(*apertura.lettura, resto);
      if (!read) {
        close_with(flusso, read.error(), now, letto);
      } else {
        frames = std::move(*read);
      }
    }
  }
  const auto io = frames.empty() ? std::nullopt : who_am_i(engine);
  if (!letto.chiusa && !frames.empty() && io) {
    bool in_apertura = false;
    RuoloDiretto suo = RuoloDiretto::Chiama;
    Digest32 trascrizione{};
    std::optional<IdentitaDiretta> atteso;
    {
      // The opening's data is copied out so that the store lookup and the signature check run
      // without the direct-delivery lock.
      auto guard = engine.diretto.lock();
      ConsegneDirette& c = deliveries_of(*guard);
      auto found = c.tavola.connessioni.find(conn);
      if (found == c.tavola.connessioni.end()) return false;
      in_apertura = found->second.fase == FaseDiretta::Ciao;
      const AperturaDelFlusso& apertura = c.aperture[conn];
      // The peer must have signed in the role opposite to ours.
      suo = apertura.ruolo == RuoloDiretto::Chiama ? RuoloDiretto::Ascolta : RuoloDiretto::Chiama;
      trascrizione = apertura.trascrizione;
      atteso = apertura.atteso;
    }
    std::optional<IdentitaDiretta> chi;
    std::optional<PercheBasta> rifiuto;
    if (in_apertura) {
      const auto* greeting = std::get_if<FrameDiretto::Ciao>(&frames.front().value);
      if (!greeting) {
        rifiuto = PercheBasta::Protocollo;
      } else {
        std::optional<protocol::SignedDeviceList> elenco;
        {
          auto store = engine.store.lock();
          // Looked up by the address the peer claims, which proves nothing until check_ciao has
          // matched the signature against this list.
          elenco = verified_device_list_of(*store, greeting->indirizzo);
        }
        auto checked = check_ciao(suo, trascrizione, *greeting, elenco ? &*elenco : nullptr, atteso);
        // The relay's bar is passed as false here and looked at again for each delivery. The other
        // value only fills the place when the check failed, as the branch below then takes the
        // check's own error.
        const VerdettoDiretto verdetto = checked ? direct_peer_verdict(engine, false, checked->indirizzo, checked->dispositivo)
                                                 : VerdettoDiretto::NonContatto;
        if (!checked) {
          rifiuto = checked.error();
        } else if (verdetto != VerdettoDiretto::Ammesso) {
          rifiuto = PercheBasta::Vietato;
          if (verdetto == VerdettoDiretto::Elenco) letto.da_rileggere = checked->indirizzo;
        } else {
          chi = *checked;
        }
      }
      // The greeting is removed so that frames which came in the same read go on as ordinary
      // traffic.
      frames.erase(frames.begin());
    }
    auto guard = engine.diretto.lock();
    ConsegneDirette& c = deliveries_of(*guard);
    auto found = c.tavola.connessioni.find(conn);
    if (found == c.tavola.connessioni.end()) return false;
    ConnessioneDiretta& flusso = found->second;
    if (rifiuto) {
      close_with(flusso, *rifiuto, now, letto);
    } else {
      // Set only by the read that completes the opening; on later reads the stream is already open
      // and goes straight to its frames.
      if (chi) {
        flusso.remota = chi;
        flusso.fase = FaseDiretta::Aperta;
        letto.aperta_ora = true;
      }
      if (flusso.aperta()) {
        ArriviDelFlusso& arrivi = c.arrivi[conn];
        arrivi.da = *flusso.remota;
        read_frames(flusso, arrivi, std::move(frames), io->chi.dispositivo, now, letto);
      }
    }
  }
  if (letto.da_rileggere) refresh_peer_device_list(engine, *letto.da_rileggere);
  // Ahead of the test for closing, so that deliveries read before a closing frame are still taken.
  if (letto.da_prendere) take_deliveries(engine, conn);
  if (letto.chiusa) {
    raise_event(engine, eventi::DirettoChiudi{conn});
    return false;
  }
  if (letto.da_scrivere) raise_event(engine, eventi::DirettoDaScrivere{conn});
  for (const auto& r : letto.ricevute) take_receipt(engine, r);
  // Comes last, when the peer is known and the receipts of this read have been dealt with.
  if (letto.aperta_ora) pump_connection(engine, conn);
  return true;
}

// The chunks are moved out in the order they were written and must be sent in that order. A closed
// stream is served too, so that a last closing frame can still leave; an unknown one gives an
// empty list.
std::vector<Bytes> take_direct_chunks(Engine& engine, std::uint64_t conn) {
  auto guard = engine.diretto.lock();
  ConsegneDirette& c = deliveries_of(*guard);
  auto found = c.tavola.connessioni.find(conn);
  if (found == c.tavola.connessioni.end()) return {};
  std::vector<Bytes> out(std::make_move_iterator(found->second.invio.da_scrivere.begin()),
                         std::make_move_iterator(found->second.invio.da_scrivere.end()));
  found->second.invio.da_scrivere.clear();
  return out;
}

bool direct_stream_closed(Engine& engine, std::uint64_t conn) {
  auto guard = engine.diretto.lock();
  ConsegneDirette& c = deliveries_of(*guard);
  auto found = c.tavola.connessioni.find(conn);
  // A stream no longer in the table counts as closed, so the transport can ask at any time.
  return found == c.tavola.connessioni.end() || found->second.invio.chiusa;
}

void direct_stream_gone(Engine& engine, std::uint64_t conn) {
  auto guard = engine.diretto.lock();
  ConsegneDirette& c = deliveries_of(*guard);
  auto found = c.tavola.connessioni.find(conn);
  // The entry stays in the table, only marked: feeding it now answers false, and an answer still
  // being prepared can find it.
  if (found != c.tavola.connessioni.end()) found->second.invio.chiusa = true;
}

}  // namespace qv::client
