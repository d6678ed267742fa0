/*
 * Records one voice note at a time on a thread of its own and keeps finished notes in memory until
 * they are taken, expire or make room. The thread and its owner share an atomic order, the running
 * measure and the place where the result is left. A start waits until the session has opened or
 * failed; a stop or a cancel stores an order and joins the thread. mutex_ guards the current
 * recording and the waiting notes, while the measure and the result have locks of their own.
 */
#include "media/registratore.hpp"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <system_error>

namespace qv::desktop {
namespace {

enum Comando : std::uint8_t { kAvanti = 0, kChiudi = 1, kAnnulla = 2 };

constexpr std::chrono::seconds kVitaDelVocale{600};
constexpr std::size_t kLivelliMostrati = 40;
constexpr std::size_t kPuntiDellOnda = 64;

struct Avanzamento {
  std::mutex mutex;
  Misuratore misura{.livelli = {}, .campioni = 0, .finestra_conta = 0, .finestra_somma = 0.0, .frequenza = Formato{}.frequenza};
};

// Rounded down: 15999 samples at a rate of 16000 are 999 ms. A rate of zero counts as one, so that
// the division stays defined.
std::uint64_t durata_ms_di(const Misuratore& m) { return m.campioni * 1000 / (m.frequenza == 0 ? 1 : m.frequenza); }

// What the recording thread ends with: the file, nothing (cancelled) or the error that kept it
// from one, and a failure met while recording after which the file was still finished.
struct EsitoFilo {
  std::expected<std::optional<SecretBytes>, ErroreVocale> file;
  std::optional<ErroreVocale> guasto;
};

// The error fills both places, so a stop finds it in file and a progress poll in guasto.
EsitoFilo esito_rotto(std::string perche) {
  auto errore = ErroreVocale::non_riuscita(std::move(perche));
  return {std::unexpected(errore), errore};
}

// Left by the thread for whoever joins it.
struct Uscita {
  std::mutex mutex;
  std::optional<EsitoFilo> esito;
  std::atomic<bool> finito{false};
};

// Growing to the capacity puts the whole allocation within reach of the wipe without moving it:
// with 100 samples and room for 160, all 320 bytes are wiped. The room stays for the next read.
void wipe(CampioniVocali& campioni) {
  campioni.resize(campioni.capacity());
  secure_wipe(campioni.data(), campioni.size() * sizeof(std::int16_t));
  campioni.clear();
}

std::expected<std::optional<SecretBytes>, ErroreVocale> finish(Sessione& sessione) {
  auto file = sessione.chiudi();
  if (!file) return std::unexpected(std::move(file).error());
  return std::optional<SecretBytes>(std::move(*file));
}

EsitoFilo record(std::promise<std::expected<void, ErroreVocale>>& rapporto, const ApriSessione& apri,
                 std::atomic<std::uint8_t>& comando, Avanzamento& avanzamento) {
  auto aperta = apri(Formato{});
  if (!aperta) {
    rapporto.set_value(std::unexpected(aperta.error()));
    return {std::unexpected(aperta.error()), std::nullopt};
  }
  auto& sessione = **aperta;
  rapporto.set_value({});
  CampioniVocali campioni;
  for (;;) {
    // Read once per round, so an order given during a read takes effect when that read returns.
    const auto ordine = comando.load();
    if (ordine == kChiudi) {
      wipe(campioni);
      return {finish(sessione), std::nullopt};
    }
    if (ordine == kAnnulla) {
      wipe(campioni);
      sessione.abbandona();
      return {std::optional<SecretBytes>{}, std::nullopt};
    }
    if (auto letto = sessione.leggi(campioni); !letto) {
      // What was recorded up to the failure is kept.
      wipe(campioni);
      return {finish(sessione), std::move(letto).error()};
    }
    if (campioni.empty()) continue;
    std::size_t n = 0;
    {
      std::lock_guard lock(avanzamento.mutex);
      const auto tetto = std::uint64_t{avanzamento.misura.frequenza} * (kDurataMassimaMs / 1000);
      // The inner min keeps the unsigned subtraction from wrapping. With room for 100 more samples
      // and 160 read, n is 100; at the cap it is 0.
      n = static_cast<std::size_t>(std::min<std::uint64_t>(tetto - std::min(tetto, avanzamento.misura.campioni), campioni.size()));
    }
    // Past the cap the audio is read and thrown away; the microphone stays open.
    if (n > 0) {
      const std::span<const std::int16_t> scritti(campioni.data(), n);
      // Unlike a failed read, a failed write leaves no file to keep: the session is abandoned.
      if (auto scritto = sessione.scrivi(scritti); !scritto) {
        wipe(campioni);
        sessione.abbandona();
        return {std::unexpected(scritto.error()), scritto.error()};
      }
      // Measured only after the write, so the levels never cover samples that the session refused.
      std::lock_guard lock(avanzamento.mutex);
      update_levels(avanzamento.misura, scritti);
    }
    wipe(campioni);
  }
}

}  // namespace

Guaio vocale_error_to_guaio(const ErroreVocale& errore) {
  return Guaio{.error = errore.testo(), .dettagli = {}, .code = std::string(errore.codice())};
}

// Destroying a joinable std::thread ends the program, so whoever drops one of these must have
// joined it first.
struct Registratore::Registrazione {
  std::shared_ptr<std::atomic<std::uint8_t>> comando = std::make_shared<std::atomic<std::uint8_t>>(kAvanti);
  std::shared_ptr<Avanzamento> avanzamento = std::make_shared<Avanzamento>();
  std::shared_ptr<Uscita> uscita = std::make_shared<Uscita>();
  std::optional<std::thread> filo;
  // Stored when a progress poll joined the thread that ended by itself.
  std::optional<EsitoFilo> esito;

  // To be called only while filo holds a thread. The result is read after the join, when the
  // thread can no longer change it.
  EsitoFilo join() {
    filo->join();
    filo.reset();
    std::lock_guard lock(uscita->mutex);
    if (!uscita->esito) return esito_rotto("il filo non ha detto niente");
    return std::move(*uscita->esito);
  }

  // Works also after a poll has joined the thread: the order then reaches nobody and the stored
  // result is given. That result is moved out, so a recording is stopped only once.
  EsitoFilo stop_and_join(std::uint8_t ordine) {
    comando->store(ordine);
    if (filo) return join();
    if (!esito) return esito_rotto("il filo non ha detto niente");
    return std::move(*esito);
  }
};

Registratore::Registratore(ApriSessione apri_sessione, std::shared_ptr<const esecuzione::Orologio> orologio_monotono)
    : orologio(std::move(orologio_monotono)), apri_sessione_(std::move(apri_sessione)) {}

Registratore::~Registratore() { (void)cancel_voice_recording(); }

// mutex_ stays held until the session has opened or failed, so two starts cannot both find the
// place free. registrazione_ is set last, and a failed start leaves the place free for another.
std::expected<void, ErroreVocale> Registratore::start_voice_recording() {
  std::lock_guard lock(mutex_);
  if (registrazione_) return std::unexpected(ErroreVocale{ErroreVocale::Tipo::GiaInCorso, {}});
  auto r = std::make_unique<Registrazione>();
  std::promise<std::expected<void, ErroreVocale>> rapporto;
  auto risposta = rapporto.get_future();
  try {
    r->filo.emplace([rapporto = std::move(rapporto), apri = apri_sessione_, comando = r->comando,
                     avanzamento = r->avanzamento, uscita = r->uscita]() mutable {
      // Linux takes at most 15 characters here; a longer name would be refused and the thread
      // would not get it.
      pthread_setname_np(pthread_self(), "morvane-vocale");
      EsitoFilo fine;
      try {
        fine = record(rapporto, apri, *comando, *avanzamento);
      } catch (...) {
        // An exception that left the thread's function would end the program, so it becomes a
        // result like the others.
        fine = esito_rotto("il filo e' caduto");
      }
      std::lock_guard chiuso(uscita->mutex);
      uscita->esito = std::move(fine);
      // Set after the result and under the same lock, so a poll that sees it joins a thread with
      // nothing left to record.
      uscita->finito = true;
    });
  } catch (const std::system_error& e) {
    return std::unexpected(ErroreVocale::non_riuscita("il filo non parte: " + e.code().message()));
  }
  std::expected<void, ErroreVocale> aperta = std::unexpected(ErroreVocale::non_riuscita("il filo si e' fermato all'apertura"));
  try {
    // If the opening throws, the promise is destroyed unanswered and this wait ends with a
    // future_error; aperta then keeps the error set above.
    aperta = risposta.get();
  } catch (const std::future_error&) {
  }
  if (!aperta) {
    (void)r->join();
    return aperta;
  }
  registrazione_ = std::move(r);
  return {};
}

// The caller holds mutex_. It goes down to one below the limit, so that the push that follows
// fits.
void Registratore::keep_room_locked() {
  while (pronti_.size() >= kVocaliPronti) pronti_.erase(pronti_.begin());
}

namespace {

// A note 599 s old is still good and one of exactly 600 s is not. A now earlier than fatto counts
// as fresh.
bool expired(const VocalePronto& nota, esecuzione::Istante now) { return now >= nota.fatto && now - nota.fatto >= kVitaDelVocale; }

}  // namespace

std::expected<VocaleFermato, ErroreVocale> Registratore::stop_voice_recording(esecuzione::Istante now) {
  std::unique_ptr<Registrazione> r;
  {
    std::lock_guard lock(mutex_);
    if (!registrazione_) return std::unexpected(ErroreVocale{ErroreVocale::Tipo::NienteInCorso, {}});
    // Taken out under the lock but joined outside it, so polls and takes do not wait while the
    // file is closed.
    r = std::move(registrazione_);
  }
  auto esito = r->stop_and_join(kChiudi);
  if (!esito.file) return std::unexpected(std::move(esito.file).error());
  if (!*esito.file) return std::unexpected(ErroreVocale::non_riuscita("il filo non ha chiuso il file"));
  std::uint64_t durata = 0;
  std::vector<std::uint8_t> onda;
  {
    std::lock_guard lock(r->avanzamento->mutex);
    durata = durata_ms_di(r->avanzamento->misura);
    onda = reduce_waveform(r->avanzamento->misura.livelli, kPuntiDellOnda);
  }
  // 999 ms is refused and 1000 passes. A note cut short by a failure reports that failure rather
  // than being too short.
  if (durata < 1000) return std::unexpected(esito.guasto.value_or(ErroreVocale{ErroreVocale::Tipo::TroppoCorto, {}}));
  // A note of a second or more is kept even when the microphone failed during it.
  VocaleFermato fermato{std::move(onda), 0, static_cast<std::uint32_t>(std::min<std::uint64_t>(durata, kDurataMassimaMs))};
  std::lock_guard lock(mutex_);
  // Expired notes go first, so that they do not cost a live one its place.
  std::erase_if(pronti_, [&](const VocalePronto& n) { return expired(n, now); });
  keep_room_locked();
  fermato.id = prossimo_id_++;
  pronti_.push_back(VocalePronto{std::move(**esito.file), fermato.onda, now, fermato.id, fermato.durata_ms});
  return fermato;
}

// Waiting notes go together with the running recording, and true means there was at least one of
// either. The destructor relies on the join made here.
bool Registratore::cancel_voice_recording() {
  std::unique_ptr<Registrazione> r;
  std::vector<VocalePronto> pronti;
  {
    std::lock_guard lock(mutex_);
    r = std::move(registrazione_);
    pronti.swap(pronti_);
  }
  if (r) (void)r->stop_and_join(kAnnulla);
  return r != nullptr || !pronti.empty();
}

std::optional<ProgressoVocale> Registratore::voice_recording_progress() {
  std::lock_guard lock(mutex_);
  if (!registrazione_) return std::nullopt;
  auto& r = *registrazione_;
  // Only a thread that has said it is done is joined, so a poll does not wait for the recording to
  // end. The recording stays in place for a stop or a cancel to collect.
  if (r.filo && r.uscita->finito.load()) r.esito = r.join();
  ProgressoVocale p;
  std::uint64_t durata = 0;
  {
    std::lock_guard misura(r.avanzamento->mutex);
    const auto& m = r.avanzamento->misura;
    durata = durata_ms_di(m);
    p.durata_ms = static_cast<std::uint32_t>(std::min<std::uint64_t>(durata, kDurataMassimaMs));
    // Only the latest levels are shown: with 100 of them da is 60 and the last 40 go out.
    const auto da = m.livelli.size() > kLivelliMostrati ? m.livelli.size() - kLivelliMostrati : 0;
    p.livelli.assign(m.livelli.begin() + static_cast<std::ptrdiff_t>(da), m.livelli.end());
    p.al_tetto = m.campioni >= std::uint64_t{m.frequenza} * (kDurataMassimaMs / 1000);
  }
  if (r.esito) {
    const auto& e = *r.esito;
    if (!e.guasto) {
      p.guasto = std::string(e.file ? std::string_view("vocale_non_riuscito") : e.file.error().codice());
    } else if (e.file && *e.file && durata >= 1000) {
      // The file was finished and is long enough, so a stop still gives the note; this code tells
      // that case from a failure that lost it.
      p.guasto = std::string(kMicrofonoCaduto);
    } else {
      p.guasto = std::string(e.guasto->codice());
    }
  }
  return p;
}

// The note leaves the list and is the caller's from here on. An expired id and one never given get
// the same error.
std::expected<VocalePronto, ErroreVocale> Registratore::take_vocale(std::uint64_t id, esecuzione::Istante now) {
  std::lock_guard lock(mutex_);
  std::erase_if(pronti_, [&](const VocalePronto& n) { return expired(n, now); });
  auto trovato = std::ranges::find(pronti_, id, &VocalePronto::id);
  if (trovato == pronti_.end()) return std::unexpected(ErroreVocale{ErroreVocale::Tipo::Sconosciuto, {}});
  auto nota = std::move(*trovato);
  pronti_.erase(trovato);
  return nota;
}

void Registratore::put_back_vocale(VocalePronto nota) {
  std::lock_guard lock(mutex_);
  // A note that failed to send is the one the user still wants: with four waiting the oldest
  // makes room, as at a stop.
  keep_room_locked();
  // The note keeps its id and its fatto, so its 600 s go on from the stop and do not start again.
  pronti_.push_back(std::move(nota));
}

}  // namespace qv::desktop
