/*
 * Plays a desktop shell in memory: windows are map entries found by label, the tray is an optional
 * value, and what the program does to them is kept for a test to read back. One mutex guards that
 * state and is not recursive, so a handler is copied under the lock and called after its release,
 * free to call the shell again. Posted work, replies and the exit code wake the same condition
 * variable. The loop behind gira, esegui and a UI-thread invoca is run_loop_until, which runs the
 * posted work on the thread that calls it.
 */
#include "sistema/guscio/senza_testa.hpp"

#include "sistema/guscio/indirizzi.hpp"

namespace qv::desktop::guscio {

RispostaCatturata GuscioSenzaTesta::invoca(std::string finestra, std::string nome, Carico carico, std::string origine) {
  // Shared with the delivery callback, which the reply's holder may keep after this function has
  // returned.
  auto data = std::make_shared<std::optional<RispostaCatturata>>();
  constexpr std::uint32_t callback = 1, errore = 2;
  Risposta risposta(callback, errore, [this, data](std::uint32_t id, std::string json) {
    {
      // Id 1 is stored as ok = true; id 2, used by a refusal or by a call dropped unanswered, as
      // ok = false.
      std::lock_guard lock(mutex_);
      *data = RispostaCatturata{id == callback, std::move(json)};
    }
    fine_.notify_all();
  });
  // Called without the mutex: a handler that answers at once runs the callback above inside this
  // call, and the callback takes the mutex. Its notification then comes before the wait, but the
  // predicate already holds, so the wait does not block.
  canale_.accept(RichiestaDellaPagina{std::move(finestra), std::move(origine), std::move(nome), std::move(carico),
                             std::move(risposta)});
  std::unique_lock lock(mutex_);
  // On the UI thread a plain wait would hang if the answer depended on work posted to this same
  // thread, so the queue is run while waiting.
  if (nel_filo_della_finestra()) {
    run_loop_until(lock, [&data] { return data->has_value(); });
  } else {
    fine_.wait(lock, [&data] { return data->has_value(); });
  }
  return std::move(**data);
}

// Work is queued even when the caller is on the UI thread, never run here; it runs in order of
// arrival at a turn of the loop.
void GuscioSenzaTesta::sul_filo_della_finestra(std::function<void()> lavoro) {
  {
    std::lock_guard lock(mutex_);
    in_coda_.push_back(std::move(lavoro));
  }
  fine_.notify_all();
}

// Entered and left with the lock held. A condition that becomes true does not cut the queue short:
// if A is queued and posts B, both run before the return, even when A already made `fatto` true.
void GuscioSenzaTesta::run_loop_until(std::unique_lock<std::mutex>& lock, const std::function<bool()>& fatto) {
  for (;;) {
    fine_.wait(lock, [&] { return fatto() || !in_coda_.empty(); });
    // The wait ended with nothing queued, so `fatto` must have held.
    if (in_coda_.empty()) return;
    auto lavoro = std::move(in_coda_.front());
    in_coda_.pop_front();
    // The work may post more, answer a call or change a window, and each of these takes the mutex.
    lock.unlock();
    lavoro();
    lock.lock();
  }
}

void GuscioSenzaTesta::gira() {
  std::unique_lock lock(mutex_);
  // With a condition that is true from the start the wait never blocks, so an empty queue ends the
  // turn at once.
  run_loop_until(lock, [] { return true; });
}

std::vector<EventoCatturato> GuscioSenzaTesta::eventi() const {
  std::lock_guard lock(mutex_);
  return eventi_;
}

bool GuscioSenzaTesta::visibile(std::string_view etichetta) const {
  std::lock_guard lock(mutex_);
  const auto trovata = finestre_.find(etichetta);
  return trovata != finestre_.end() && trovata->second.visibile;
}

// A window declared as `avviso` may open its own page alone, and its refusals do not reach
// link_esterno. Elsewhere an address of our own origin is accepted, even for an unknown label;
// other addresses are refused and passed to the window's handler, if it has one.
bool GuscioSenzaTesta::naviga(std::string_view etichetta, std::string_view indirizzo) {
  std::function<void(std::string_view)> esterno;
  {
    std::lock_guard lock(mutex_);
    auto trovata = finestre_.find(etichetta);
    if (trovata != finestre_.end() && trovata->second.dichiarazione.avviso) {
      return solo_pagina_propria(indirizzo, trovata->second.dichiarazione.pagina);
    }
    if (is_own_origin(indirizzo)) return true;
    if (trovata != finestre_.end()) esterno = trovata->second.gestori.link_esterno;
  }
  if (esterno) esterno(indirizzo);
  return false;
}

std::expected<void, std::string> GuscioSenzaTesta::crea_finestra(const DichiarazioneFinestra& dichiarazione,
                                                                 GestoriFinestra gestori) {
  std::lock_guard lock(mutex_);
  // An existing window is left untouched. The new entry is built before the label is tried, so a
  // refused duplicate still uses up a handle: if the last one was 5, the refusal takes 6 and the
  // next window gets 7.
  if (!finestre_.try_emplace(dichiarazione.etichetta, Finestra{std::move(gestori), dichiarazione, ++ultima_maniglia_}).second) {
    return std::unexpected("la finestra " + dichiarazione.etichetta + " esiste gia'");
  }
  return {};
}

bool GuscioSenzaTesta::esiste(std::string_view etichetta) const {
  std::lock_guard lock(mutex_);
  return finestre_.contains(etichetta);
}

std::expected<void, std::string> GuscioSenzaTesta::mostra(std::string_view etichetta) {
  std::function<void(bool)> vista;
  {
    std::lock_guard lock(mutex_);
    auto trovata = finestre_.find(etichetta);
    if (trovata == finestre_.end()) return std::unexpected("nessuna finestra " + std::string(etichetta));
    if (bloccate_) return std::unexpected("la finestra " + std::string(etichetta) + " non si mostra");
    // Set only when the window was hidden, so a second mostra succeeds without telling the handler
    // again.
    if (!trovata->second.visibile) vista = trovata->second.gestori.vista;
    trovata->second.visibile = true;
  }
  if (vista) vista(true);
  return {};
}

// Has no result to report with: an unknown label or blocked windows leave the state as it was, and
// the handler hears only of a real change.
void GuscioSenzaTesta::nascondi(std::string_view etichetta) {
  std::function<void(bool)> vista;
  {
    std::lock_guard lock(mutex_);
    auto trovata = finestre_.find(etichetta);
    if (trovata == finestre_.end() || bloccate_) return;
    if (trovata->second.visibile) vista = trovata->second.gestori.vista;
    trovata->second.visibile = false;
  }
  if (vista) vista(false);
}

void GuscioSenzaTesta::porta_davanti(std::string_view etichetta) { imposta_fuoco(etichetta, true); }

bool GuscioSenzaTesta::in_primo_piano(std::string_view etichetta) {
  std::lock_guard lock(mutex_);
  const auto trovata = finestre_.find(etichetta);
  // The two flags are independent: a focused window that is hidden gives false here, and true
  // again once shown, because nascondi leaves its focus flag set.
  return trovata != finestre_.end() && trovata->second.visibile && trovata->second.a_fuoco;
}

// Removes the window without asking `chiusura` or telling `vista`, unlike chiudi and nascondi. An
// unknown label is no error.
void GuscioSenzaTesta::distruggi(std::string_view etichetta) {
  std::lock_guard lock(mutex_);
  if (auto trovata = finestre_.find(etichetta); trovata != finestre_.end()) finestre_.erase(trovata);
}

void GuscioSenzaTesta::imposta_fuoco(std::string_view etichetta, bool a_fuoco) {
  std::lock_guard lock(mutex_);
  if (auto trovata = finestre_.find(etichetta); trovata != finestre_.end()) trovata->second.a_fuoco = a_fuoco;
}

void GuscioSenzaTesta::emetti(std::string_view etichetta, std::string_view evento, std::string json) {
  // An event the window has not subscribed to is dropped, so it does not appear in eventi().
  if (!canale_.listens(etichetta, evento)) return;
  std::lock_guard lock(mutex_);
  eventi_.push_back(EventoCatturato{std::string(etichetta), std::string(evento), std::move(json)});
}

// The script is recorded, not run; without such a window it is lost.
void GuscioSenzaTesta::valuta(std::string_view etichetta, std::string script) {
  std::lock_guard lock(mutex_);
  if (auto trovata = finestre_.find(etichetta); trovata != finestre_.end()) trovata->second.valutati.push_back(std::move(script));
}

std::vector<std::string> GuscioSenzaTesta::valutati(std::string_view etichetta) const {
  std::lock_guard lock(mutex_);
  const auto trovata = finestre_.find(etichetta);
  return trovata == finestre_.end() ? std::vector<std::string>{} : trovata->second.valutati;
}

void GuscioSenzaTesta::carica(std::string_view etichetta) {
  std::function<void()> caricata;
  {
    std::lock_guard lock(mutex_);
    if (auto trovata = finestre_.find(etichetta); trovata != finestre_.end()) caricata = trovata->second.gestori.caricata;
  }
  if (caricata) caricata();
}

std::expected<void, std::string> GuscioSenzaTesta::applica_fondo(std::string_view, bool) {
  return std::unexpected(std::string(kFondoNonDisponibile));
}

std::expected<Catture, std::string> GuscioSenzaTesta::escludi_dalle_catture(std::string_view etichetta, bool escluse) {
  std::lock_guard lock(mutex_);
  auto trovata = finestre_.find(etichetta);
  if (trovata == finestre_.end()) return std::unexpected("nessuna finestra " + std::string(etichetta));
  // The window's flag follows the request only while the simulated system grants exclusions. With
  // any other answer, an error included, the flag keeps its last value.
  if (catture_ == Catture::Escluse) trovata->second.esclusa = escluse;
  return catture_;
}

Catture GuscioSenzaTesta::catture(std::string_view etichetta) {
  std::lock_guard lock(mutex_);
  // These answers are the same for every label: a simulated error reads as Consentite, and
  // NonDisponibile is returned as it is. Only under Escluse does the window's own flag decide, an
  // unknown window counting as Consentite.
  if (catture_ != Catture::Escluse) return catture_.value_or(Catture::Consentite);
  auto trovata = finestre_.find(etichetta);
  return trovata != finestre_.end() && trovata->second.esclusa ? Catture::Escluse : Catture::Consentite;
}

std::optional<ManigliaNativa> GuscioSenzaTesta::maniglia(std::string_view etichetta) {
  std::lock_guard lock(mutex_);
  auto trovata = finestre_.find(etichetta);
  if (trovata == finestre_.end() || senza_maniglie_) return std::nullopt;
  return trovata->second.maniglia;
}

// Hides the handles without forgetting them: switched back, each window has the same number as
// before.
void GuscioSenzaTesta::simula_senza_maniglie(bool senza) {
  std::lock_guard lock(mutex_);
  senza_maniglie_ = senza;
}

std::vector<std::string> GuscioSenzaTesta::etichette() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> tutte;
  // The map is ordered by label, so the list is sorted and not in order of creation.
  for (const auto& voce : finestre_) tutte.push_back(voce.first);
  return tutte;
}

std::optional<Collocazione> GuscioSenzaTesta::collocazione(std::string_view etichetta) {
  std::lock_guard lock(mutex_);
  auto trovata = finestre_.find(etichetta);
  if (trovata == finestre_.end() || !collocabili_) return std::nullopt;
  // A fixed area with its origin at 100, 50 and a width of 1920, then the window's declared width.
  // Its right edge is at 100 + 1920 = 2020, so a window 400 wide that touches it starts at x =
  // 1620.
  return Collocazione{100, 50, 1920, trovata->second.dichiarazione.larghezza};
}

void GuscioSenzaTesta::senza_collocazione() {
  std::lock_guard lock(mutex_);
  collocabili_ = false;
}

void GuscioSenzaTesta::sposta(std::string_view etichetta, int x, int y) {
  std::lock_guard lock(mutex_);
  if (auto trovata = finestre_.find(etichetta); trovata != finestre_.end()) trovata->second.posizione = std::pair{x, y};
}

std::optional<std::pair<int, int>> GuscioSenzaTesta::posizione(std::string_view etichetta) const {
  std::lock_guard lock(mutex_);
  auto trovata = finestre_.find(etichetta);
  if (trovata == finestre_.end()) return std::nullopt;
  return trovata->second.posizione;
}

// A copy of what crea_finestra was given; imposta_titolo and sposta do not change it.
std::optional<DichiarazioneFinestra> GuscioSenzaTesta::dichiarazione(std::string_view etichetta) const {
  std::lock_guard lock(mutex_);
  auto trovata = finestre_.find(etichetta);
  if (trovata == finestre_.end()) return std::nullopt;
  return trovata->second.dichiarazione;
}

void GuscioSenzaTesta::simula_finestre_bloccate(bool bloccate) {
  std::lock_guard lock(mutex_);
  bloccate_ = bloccate;
}

void GuscioSenzaTesta::simula_catture(std::expected<Catture, std::string> risposta) {
  std::lock_guard lock(mutex_);
  catture_ = std::move(risposta);
}

std::expected<void, std::string> GuscioSenzaTesta::crea_vassoio(Vassoio vassoio) {
  std::lock_guard lock(mutex_);
  // A second tray is ignored, yet the call succeeds: the first one keeps its handlers until
  // togli_vassoio.
  if (!vassoio_) vassoio_ = std::move(vassoio);
  return {};
}

void GuscioSenzaTesta::togli_vassoio() {
  std::lock_guard lock(mutex_);
  vassoio_.reset();
  // Otherwise the next tray would start with the hover text of this one.
  suggerimento_.clear();
}

void GuscioSenzaTesta::suggerimento_del_vassoio(std::string testo) {
  std::lock_guard lock(mutex_);
  if (vassoio_) suggerimento_ = std::move(testo);
}

// Kept even with no tray, and not cleared by togli_vassoio, so the texts hold for the next tray
// too.
void GuscioSenzaTesta::testi_del_vassoio(std::string apri, std::string esci) {
  std::lock_guard lock(mutex_);
  testo_apri_ = std::move(apri);
  testo_esci_ = std::move(esci);
}

void GuscioSenzaTesta::imposta_titolo(std::string_view etichetta, std::string titolo) {
  std::lock_guard lock(mutex_);
  if (auto trovata = finestre_.find(etichetta); trovata != finestre_.end()) trovata->second.titolo = std::move(titolo);
}

// The count is not recorded, only the image; passing none clears the badge.
void GuscioSenzaTesta::imposta_distintivo(std::string_view etichetta, std::uint32_t, std::optional<Bytes> immagine) {
  std::lock_guard lock(mutex_);
  if (auto trovata = finestre_.find(etichetta); trovata != finestre_.end()) trovata->second.distintivo = std::move(immagine);
}

std::optional<Bytes> GuscioSenzaTesta::distintivo(std::string_view etichetta) const {
  std::lock_guard lock(mutex_);
  auto trovata = finestre_.find(etichetta);
  if (trovata == finestre_.end()) return std::nullopt;
  return trovata->second.distintivo;
}

// Counts the request and reports success, for an unknown window as well.
std::expected<void, std::string> GuscioSenzaTesta::togli_dati_di_navigazione(std::string_view etichetta) {
  std::lock_guard lock(mutex_);
  if (auto trovata = finestre_.find(etichetta); trovata != finestre_.end()) ++trovata->second.dati_tolti;
  return {};
}

std::size_t GuscioSenzaTesta::dati_tolti(std::string_view etichetta) const {
  std::lock_guard lock(mutex_);
  auto trovata = finestre_.find(etichetta);
  return trovata == finestre_.end() ? 0 : trovata->second.dati_tolti;
}

std::optional<std::string> GuscioSenzaTesta::titolo(std::string_view etichetta) const {
  std::lock_guard lock(mutex_);
  auto trovata = finestre_.find(etichetta);
  if (trovata == finestre_.end()) return std::nullopt;
  return trovata->second.titolo;
}

std::optional<std::string> GuscioSenzaTesta::suggerimento() const {
  std::lock_guard lock(mutex_);
  // None means there is no tray; a tray whose hover text was never set gives an empty string.
  if (!vassoio_) return std::nullopt;
  return suggerimento_;
}

std::optional<std::pair<std::string, std::string>> GuscioSenzaTesta::testi_del_vassoio() const {
  std::lock_guard lock(mutex_);
  if (!vassoio_) return std::nullopt;
  return std::pair{testo_apri_, testo_esci_};
}

bool GuscioSenzaTesta::clicca_vassoio(bool apri) {
  std::function<void()> azione;
  {
    std::lock_guard lock(mutex_);
    if (!vassoio_) return false;
    // Copied because the action may remove the tray, and with it the stored handler, while it
    // runs.
    azione = apri ? vassoio_->su_apri : vassoio_->su_esci;
  }
  if (azione) azione();
  return true;
}

bool GuscioSenzaTesta::chiudi(std::string_view etichetta) {
  std::function<bool()> chiusura;
  {
    std::lock_guard lock(mutex_);
    auto trovata = finestre_.find(etichetta);
    if (trovata == finestre_.end()) return false;
    chiusura = trovata->second.gestori.chiusura;
  }
  // A handler that returns true keeps the window open. Without a handler, or when it returns
  // false, the window is removed.
  if (chiusura && chiusura()) return true;
  std::lock_guard lock(mutex_);
  // The lock was released for the handler, which may have removed the window itself; erasing by
  // label then does nothing.
  finestre_.erase(std::string(etichetta));
  return false;
}

int GuscioSenzaTesta::esegui() {
  std::unique_lock lock(mutex_);
  // Work still queued at the exit runs before the return. The code is not cleared, so an esci that
  // comes before esegui is not lost.
  run_loop_until(lock, [this] { return uscita_.has_value(); });
  return *uscita_;
}

void GuscioSenzaTesta::esci(int codice) {
  {
    std::lock_guard lock(mutex_);
    uscita_ = codice;
  }
  fine_.notify_all();
}

}  // namespace qv::desktop::guscio
