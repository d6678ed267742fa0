#include "qv/client/diretto/vettore.hpp"

#include <algorithm>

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
  std::vector<RicevutaLetta> ricevute;
  std::vector<std::pair<std::uint64_t, FrameDiretto::Consegna>> consegne;
  std::optional<IdentitaDiretta> da;
  bool aperta_ora = false;
  bool chiusa = false;
  bool da_scrivere = false;
};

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
  if (!apertura.atteso) return std::nullopt;
  auto identity = store::identity_load(*store);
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

// The stream's frames after its opening.
void read_frames(ConnessioneDiretta& flusso, std::vector<FrameDiretto> frames, const Uuid& mio, std::uint64_t now,
                 Letto& letto) {
  for (auto& frame : frames) {
    flusso.ultima_ricevuta_ms = now;
    if (auto* r = std::get_if<FrameDiretto::Ricevuta>(&frame.value)) {
      letto.ricevute.push_back({flusso.conn, r->n, r->presa, r->aperta});
    } else if (auto* consegna = std::get_if<FrameDiretto::Consegna>(&frame.value)) {
      // An envelope for another device breaks the stream's rules.
      if (consegna->verso != mio) {
        close_with(flusso, PercheBasta::Protocollo, now, letto);
        return;
      }
      letto.consegne.emplace_back(flusso.conn, std::move(*consegna));
      ++flusso.in_arrivo;
    } else if (std::holds_alternative<FrameDiretto::Basta>(frame.value)) {
      flusso.invio.chiusa = true;
      letto.chiusa = true;
      return;
    } else if (std::holds_alternative<FrameDiretto::Ciao>(frame.value)) {
      close_with(flusso, PercheBasta::Protocollo, now, letto);
      return;
    }
  }
}

boost::asio::awaitable<void> process_direct_delivery(std::shared_ptr<Engine> engine, std::uint64_t conn,
                                                     IdentitaDiretta da, FrameDiretto::Consegna consegna) {
  const PresaDiretta presa = co_await engine->ricezione_diretta->receive_direct_delivery(
      *engine, da.indirizzo, da.dispositivo, std::move(consegna.busta));
  bool scritto = false;
  {
    auto stato = engine->diretto.lock();
    ConsegneDirette& c = deliveries_of(*stato);
    auto found = c.tavola.connessioni.find(conn);
    if (found != c.tavola.connessioni.end()) {
      ConnessioneDiretta& flusso = found->second;
      if (flusso.in_arrivo > 0) --flusso.in_arrivo;
      const std::uint64_t now = engine->orologio->unix_ms();
      scritto = !write_direct_frame(flusso.invio, {FrameDiretto::Ricevuta{consegna.n, presa.presa, presa.aperta}}, now);
    }
  }
  if (scritto) raise_event(*engine, eventi::DirettoDaScrivere{conn});
}

}  // namespace

void listen_direct_events(Engine& engine, AscoltoDiretto ascolto) {
  auto guard = engine.diretto.lock();
  deliveries_of(*guard).ascolto = ascolto ? std::make_shared<const AscoltoDiretto>(std::move(ascolto)) : nullptr;
}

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
    if (stato.attivo && stato.maniglia != c.vettore.maniglia) engine.contatti.load_passa_dal_server(*engine.store.lock());
    c.vettore = stato;
  }
  if (stato.attivo) start_upkeep(engine);
}

void note_nearby_device(Engine& engine, VicinoSentito vicino) {
  auto guard = engine.diretto.lock();
  const std::string chiave = protocol::address_to_text(vicino.indirizzo) + "#" + vicino.dispositivo.text();
  deliveries_of(*guard).vicini[chiave] = std::move(vicino);
}

std::uint64_t carrier_now_ms(Engine& engine) { return engine.orologio->unix_ms(); }

std::optional<ChiaviDegliAnnunci> announcement_keys(Engine& engine) {
  if (!direct_delivery_active(engine)) return std::nullopt;
  auto io = who_am_i(engine);
  if (!io) return std::nullopt;
  auto store = engine.store.lock();
  auto mia = current_own_key(*store, system_random(), engine.orologio->unix_ms());
  if (!mia) return std::nullopt;
  ChiaviDegliAnnunci chiavi{io->chi.indirizzo, io->chi.dispositivo, mia->chiave, {}};
  for (const auto& [text, contatto] : dei_contatti_get(*store).per) {
    auto address = protocol::parse_address(text);
    if (address && contatto.corrente) chiavi.dei_contatti.emplace_back(*address, contatto.corrente->chiave);
  }
  return chiavi;
}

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
    flusso.invio.da_scrivere.push_back(encode_hello(apertura.mio->saluto));
    c.tavola.connessioni.emplace(conn, std::move(flusso));
    c.aperture.emplace(conn, std::move(apertura));
  }
  start_upkeep(engine);
  return conn;
}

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
    if (!chiavi) {
      flusso.invio.chiusa = true;
      letto.chiusa = true;
    } else {
      AperturaDelFlusso& apertura = c.aperture[conn];
      apertura.mio.reset();
      apertura.trascrizione = chiavi->trascrizione;
      apertura.lettura = LetturaDiretta{chiavi->lettura, 0, {}};
      flusso.invio.chiave = chiavi->invio;
      flusso.fase = FaseDiretta::Ciao;
      (void)write_direct_frame(flusso.invio, {make_ciao(apertura.ruolo, chiavi->trascrizione, me->chi, me->seme, 0)}, now);
      letto.da_scrivere = true;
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
      auto guard = engine.diretto.lock();
      ConsegneDirette& c = deliveries_of(*guard);
      auto found = c.tavola.connessioni.find(conn);
      if (found == c.tavola.connessioni.end()) return false;
      in_apertura = found->second.fase == FaseDiretta::Ciao;
      const AperturaDelFlusso& apertura = c.aperture[conn];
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
          elenco = verified_device_list_of(*store, greeting->indirizzo);
        }
        auto checked = check_ciao(suo, trascrizione, *greeting, elenco ? &*elenco : nullptr, atteso);
        if (!checked) {
          rifiuto = checked.error();
        } else if (direct_peer_verdict(engine, false, checked->indirizzo, checked->dispositivo) != VerdettoDiretto::Ammesso) {
          rifiuto = PercheBasta::Vietato;
        } else {
          chi = *checked;
        }
      }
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
      if (chi) {
        flusso.remota = chi;
        flusso.fase = FaseDiretta::Aperta;
        letto.aperta_ora = true;
      }
      letto.da = flusso.remota;
      if (flusso.aperta()) read_frames(flusso, std::move(frames), io->chi.dispositivo, now, letto);
    }
  }
  if (letto.chiusa) {
    raise_event(engine, eventi::DirettoChiudi{conn});
    return false;
  }
  if (letto.da_scrivere) raise_event(engine, eventi::DirettoDaScrivere{conn});
  for (const auto& r : letto.ricevute) take_receipt(engine, r);
  if (!letto.consegne.empty()) {
    const auto executor = *engine.runtime.lock();
    auto shared = engine.self.lock();
    for (auto& [c, consegna] : letto.consegne) {
      if (executor && shared) esecuzione::spawn_task(*executor, process_direct_delivery(shared, c, *letto.da, std::move(consegna)));
    }
  }
  if (letto.aperta_ora) pump_connection(engine, conn);
  return true;
}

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
  return found == c.tavola.connessioni.end() || found->second.invio.chiusa;
}

void direct_stream_gone(Engine& engine, std::uint64_t conn) {
  auto guard = engine.diretto.lock();
  ConsegneDirette& c = deliveries_of(*guard);
  auto found = c.tavola.connessioni.find(conn);
  if (found != c.tavola.connessioni.end()) found->second.invio.chiusa = true;
}

}  // namespace qv::client
