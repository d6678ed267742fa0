/*
 * Tracks uploads in one locked registry, from start to claim. A running upload has an entry in
 * in_corso under its number; completing it moves the result to pronti, where a send claims it,
 * while a waiting one can be parked and later resumed under the same number. The handle owns the
 * upload's place: destroying it releases the attachment id and, unless parked, the progress entry.
 * Cancelling sets a flag in the control object that handle and registry share, which the finishing
 * calls check.
 */
#include "allegati/caricamenti.hpp"

#include <algorithm>

#include "qv/protocol/messaggi/nome_file.hpp"

namespace qv::client {

namespace {

// Wide enough for the product of two 64-bit byte counts.
__extension__ using U128 = unsigned __int128;

// Counts holders, since several may keep the same id: after two holds and one release it is still
// active. The caller holds the registry lock.
void trattieni(Caricamenti& c, const std::string& id) { ++c.attivi[id]; }

void rilascia(Caricamenti& c, const std::string& id) {
  const auto it = c.attivi.find(id);
  if (it == c.attivi.end()) return;
  if (it->second <= 1) {
    c.attivi.erase(it);
  } else {
    --it->second;
  }
}

TransferItem voce_nuova(std::uint64_t numero, const DatiCaricamento& dati) {
  TransferItem item;
  item.chiave = numero;
  item.filename = protocol::clean_file_name(dati.filename);
  // Cleaning can leave nothing of a name, and the list still needs something to show.
  if (item.filename.empty()) item.filename = "allegato";
  item.mime = dati.mime;
  const bool con_testo =
      dati.destinazione.tipo == TipoDestinazione::peer || dati.destinazione.tipo == TipoDestinazione::gruppo;
  if (con_testo) item.destinazione = dati.destinazione.testo;
  item.gruppo = dati.destinazione.tipo == TipoDestinazione::gruppo;
  item.byte_totali = dati.byte_totali;
  return item;
}

}  // namespace

// The result lies between 2^32 and 2^52 - 2^32 - 1, so it fits exactly in a double and at least
// 2^32 further numbers follow before 2^52.
std::uint64_t first_upload_id(RandomSource& rng) {
  constexpr std::uint64_t kModulo = (std::uint64_t{1} << 52) - (std::uint64_t{1} << 33);
  constexpr std::uint64_t kBase = std::uint64_t{1} << 32;
  std::uint64_t r = 0;
  for (std::uint8_t b : rng.array<8>()) r = (r << 8) | b;
  return r % kModulo + kBase;
}

// Keeps a plain pointer, so the registry must outlive the guard.
GuardiaAllegato::GuardiaAllegato(Registro& registro, std::string id) : registro_(&registro), id_(std::move(id)) {
  trattieni(*registro_->lock(), id_);
}

GuardiaAllegato::~GuardiaAllegato() { rilascia(*registro_->lock(), id_); }

GuardiaAllegato hold_attachment_id(Registro& registro, std::string id) { return GuardiaAllegato(registro, std::move(id)); }

CaricamentoInCorso::CaricamentoInCorso(Registro& registro, std::shared_ptr<ControlloCaricamento> controllo,
                                       std::uint64_t numero, std::string id, std::uint64_t byte_totali)
    : registro_(&registro),
      controllo_(std::move(controllo)),
      numero_(numero),
      guardia_id_(std::move(id)),
      byte_totali_(byte_totali) {}

// An entry already erased by finishing or completing is no trouble here; a parked one stays listed
// until it is resumed or cancelled.
CaricamentoInCorso::~CaricamentoInCorso() {
  auto c = registro_->lock();
  rilascia(*c, guardia_id_);
  if (!tenuto_) c->in_corso.erase(numero_);
}

std::unique_ptr<CaricamentoInCorso> open_upload_handle(Registro& registro, std::uint64_t numero,
                                                       std::shared_ptr<ControlloCaricamento> controllo,
                                                       const DatiCaricamento& dati) {
  const bool annullato = controllo->annullato.load();
  auto handle = std::make_unique<CaricamentoInCorso>(registro, controllo, numero, dati.attachment_id, dati.byte_totali);
  auto c = registro.lock();
  // An upload cancelled while parked gets no entry again, but its id is still held below, to match
  // the release in the handle's destructor.
  if (!annullato) c->in_corso[numero] = Caricamenti::Voce{voce_nuova(numero, dati), std::move(controllo)};
  trattieni(*c, dati.attachment_id);
  return handle;
}

std::unique_ptr<CaricamentoInCorso> start_upload(Registro& registro, const DatiCaricamento& dati) {
  std::uint64_t numero = 0;
  {
    // The lock ends with this block, because open_upload_handle takes it again.
    auto c = registro.lock();
    numero = ++c->ultimo_numero;
  }
  return open_upload_handle(registro, numero, std::make_shared<ControlloCaricamento>(), dati);
}

std::unique_ptr<CaricamentoInCorso> open_waiting_upload_handle(Registro& registro, const DatiCaricamento& dati) {
  std::optional<std::pair<std::uint64_t, std::shared_ptr<ControlloCaricamento>>> parcheggiato;
  {
    auto c = registro.lock();
    if (const auto it = c->parcheggiati.find(dati.attachment_id); it != c->parcheggiati.end()) {
      // Number and control object are both carried over, so a cancel made while parked is seen by
      // the resumed handle.
      parcheggiato = std::move(it->second);
      c->parcheggiati.erase(it);
    }
  }
  if (parcheggiato) {
    auto handle = open_upload_handle(registro, parcheggiato->first, std::move(parcheggiato->second), dati);
    handle->ripreso_ = true;
    return handle;
  }
  auto handle = start_upload(registro, dati);
  // The id is set under the lock because cancel_upload and pending_upload_id_for read it there.
  auto c = registro.lock();
  handle->controllo_->attachment_id = dati.attachment_id;
  return handle;
}

// True only when this call raised the highest acknowledged count. A failed exchange reloads visto,
// and the loop ends once another thread has recorded as much or more.
bool report_upload_progress(CaricamentoInCorso& handle, std::uint64_t acknowledged) {
  std::uint64_t visto = handle.massimo_.load();
  bool alzato = false;
  while (acknowledged > visto) {
    if (handle.massimo_.compare_exchange_weak(visto, acknowledged)) {
      alzato = true;
      break;
    }
  }
  std::uint64_t mostrato = 0;
  if (handle.scala_ != 0) {
    // Scales the acknowledged count to the size shown: 500 of a scala_ of 2000, with 1000 total
    // bytes, shows 250. The result is capped at the total, and a zero scala_ shows 0.
    const U128 q = static_cast<U128>(acknowledged) * handle.byte_totali_ / handle.scala_;
    mostrato = q > handle.byte_totali_ ? handle.byte_totali_ : static_cast<std::uint64_t>(q);
  }
  auto c = handle.registro_->lock();
  if (const auto it = c->in_corso.find(handle.numero_); it != c->in_corso.end()) {
    it->second.item.fase = Fase::carica;
    it->second.item.tentativo = 0;
    it->second.item.byte_mandati = mostrato;
  }
  return alzato;
}

void report_upload_retry(CaricamentoInCorso& handle, std::uint32_t attempt) {
  auto c = handle.registro_->lock();
  if (const auto it = c->in_corso.find(handle.numero_); it != c->in_corso.end()) {
    it->second.item.fase = Fase::riprova;
    it->second.item.tentativo = attempt;
  }
}

// Attempts count from 1: the first waits 1 second, the fifth 15, the sixth and later ones 30. Zero
// is treated as the first.
std::chrono::seconds upload_retry_delay(std::uint32_t attempt) {
  constexpr std::chrono::seconds kAttese[] = {std::chrono::seconds(1), std::chrono::seconds(2),
                                              std::chrono::seconds(4), std::chrono::seconds(8),
                                              std::chrono::seconds(15), std::chrono::seconds(30)};
  const std::uint32_t indice = attempt == 0 ? 0 : attempt - 1;
  return indice < std::size(kAttese) ? kAttese[indice] : std::chrono::seconds(30);
}

bool finish_upload(CaricamentoInCorso& handle) {
  handle.registro_->lock()->in_corso.erase(handle.numero_);
  return handle.annullato();
}

// True means cancelled, and the result is dropped. The flag is checked under the lock that
// cancel_upload holds while setting it, so a cancel either is seen here or finds the finished
// upload in pronti.
bool complete_upload(CaricamentoInCorso& handle, Caricato caricato) {
  auto c = handle.registro_->lock();
  c->in_corso.erase(handle.numero_);
  if (handle.annullato()) return true;
  caricato.preso = false;
  c->pronti[handle.numero_] = std::move(caricato);
  return false;
}

// False only when cancelled. An upload that was not itself resumed just leaves the list, while a
// resumed one keeps its entry, shown as a first retry, and is stored under its attachment id.
bool park_waiting_upload(CaricamentoInCorso& handle) {
  if (handle.annullato()) return false;
  auto c = handle.registro_->lock();
  if (!handle.ripreso_) {
    c->in_corso.erase(handle.numero_);
    return true;
  }
  const auto it = c->in_corso.find(handle.numero_);
  if (it == c->in_corso.end()) return true;
  it->second.item.fase = Fase::riprova;
  it->second.item.tentativo = 1;
  c->parcheggiati[handle.guardia_id_] = {handle.numero_, handle.controllo_};
  // Tells the handle's destructor to leave the progress entry in place.
  handle.tenuto_ = true;
  return true;
}

EsitoAnnullamento cancel_upload(Registro& registro, std::uint64_t numero) {
  auto c = registro.lock();
  if (const auto it = c->pronti.find(numero); it != c->pronti.end()) {
    // A claimed upload belongs to its send and can no longer be cancelled.
    if (it->second.preso) return NullaDaAnnullare{};
    ProntoTolto tolto{std::move(it->second)};
    c->pronti.erase(it);
    return tolto;
  }
  const auto it = c->in_corso.find(numero);
  if (it == c->in_corso.end()) return NullaDaAnnullare{};
  const auto controllo = it->second.controllo;
  // The flag goes up before the wake-up, so whoever wakes finds it set.
  controllo->annullato.store(true);
  controllo->sveglia.notifica();
  for (const auto& [id, coppia] : c->parcheggiati) {
    if (coppia.first == numero) {
      // No handle is left to remove a parked upload's entry, so it goes here. The parked pair
      // stays, and resuming it yields a handle already cancelled.
      c->in_corso.erase(it);
      return AttesaAnnullata{id};
    }
  }
  if (controllo->attachment_id) return Annullato{*controllo->attachment_id};
  return AnnullatoSenzaId{};
}

std::expected<Caricato, ClientError> claim_upload_entry(Registro& registro, std::uint64_t numero,
                                                        std::string_view destinazione, std::uint8_t gruppo) {
  auto c = registro.lock();
  const auto it = c->pronti.find(numero);
  // Unknown, already claimed and meant for another destination all give the same error. The entry
  // stays in pronti, marked, so that a failed send can release it.
  if (it == c->pronti.end() || it->second.preso || it->second.destinazione != destinazione ||
      it->second.gruppo != gruppo) {
    return std::unexpected(errore<Codice::caricato_sconosciuto>());
  }
  it->second.preso = true;
  return it->second;
}

void release_claimed_upload(Registro& registro, std::uint64_t numero) {
  auto c = registro.lock();
  if (const auto it = c->pronti.find(numero); it != c->pronti.end()) it->second.preso = false;
}

bool is_upload_in_progress(Registro& registro, std::string_view id) {
  auto c = registro.lock();
  if (const auto it = c->attivi.find(id); it != c->attivi.end() && it->second > 0) return true;
  // A finished upload has no handle left to hold its id, yet counts until it leaves pronti;
  // otherwise the check for abandoned uploads would not be told of it.
  return std::ranges::any_of(c->pronti, [&](const auto& voce) { return voce.second.allegato.id == id; });
}

std::vector<TransferItem> list_uploads_in_progress(Registro& registro) {
  auto c = registro.lock();
  std::vector<TransferItem> lista;
  lista.reserve(c->in_corso.size());
  for (const auto& [numero, voce] : c->in_corso) lista.push_back(voce.item);
  return lista;
}

}  // namespace qv::client
