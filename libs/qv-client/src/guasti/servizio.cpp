/*
 * Holds the process-wide state of fault reporting and joins the panic hooks, the report queue and
 * the sending passes. start_fault_reports stores the state, installs the hooks and may start the
 * delayed sending thread; the switch, notice and status entries work on that state through
 * with_state, under the service lock. Sending works on copies, without the service lock, and a
 * second mutex keeps passes apart. The hooks try the service lock but do not wait for it, so a
 * panic may go unreported but does not hang here.
 */
#include "qv/client/guasti/servizio.hpp"

#include <pthread.h>

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/executor_work_guard.hpp>

#include "guasti/blocco_del_servizio.hpp"
#include "guasti/traccia.hpp"
#include "qv/client/guasti/coda.hpp"
#include "qv/client/guasti/contesto.hpp"
#include "qv/client/guasti/filtro.hpp"
#include "qv/crypto/age.hpp"
#include "qv/crypto/random.hpp"
#include "qv/esecuzione/registro.hpp"

namespace qv::client::guasti {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kAreaDeiGuasti = "qv_client::guasti";
constexpr std::string_view kGuastiAvvelenati = "stato dei guasti avvelenato";
constexpr std::string_view kGuastiNonAvviati = "rapporti dei guasti non avviati";

// Replaced as a whole at each successful start. Passes work on copies, so one under way keeps the
// folder and recipient it began with.
struct StatoDeiGuasti {
  fs::path cartella;
  ContestoDelDispositivo contesto;
  std::string indirizzo_di_base;
  ImpiantoDeiGuasti impianto;
};

// The service lock. try_lock by the thread that holds a mutex is undefined, so the lock marks
// its holder: the hook of a panic raised under it sees the mark and does not touch it.
class BloccoDelServizio {
 public:
  void lock() {
    mutex_.lock();
    tenuto_da_questo_filo = true;
  }
  bool try_lock() {
    // The mark is read first, so the holder's own thread does not reach the mutex.
    if (tenuto_da_questo_filo || !mutex_.try_lock()) return false;
    tenuto_da_questo_filo = true;
    return true;
  }
  void unlock() {
    // Cleared while the mutex is still held; the mark belongs to the thread and is not protected
    // by the mutex.
    tenuto_da_questo_filo = false;
    mutex_.unlock();
  }

 private:
  // One mark per thread, shared by all objects of the class. That works with the single lock used
  // here; with a second one, a thread holding either would be turned away from both.
  static thread_local bool tenuto_da_questo_filo;
  std::mutex mutex_;
};
thread_local bool BloccoDelServizio::tenuto_da_questo_filo = false;

struct ServizioDeiGuasti {
  BloccoDelServizio blocco;
  // Set when a failure left an entry half-way with the lock held.
  bool avvelenato = false;
  std::optional<StatoDeiGuasti> stato;
  // Held for the length of a pass, apart from `blocco`, so that the status entries and the hook
  // are not kept out while an upload waits.
  std::mutex passata;
  // Set once and not cleared, which limits the process to one delayed thread.
  std::atomic<bool> filo_guasti{false};
  std::once_flag ganci;
  // Atomic because the hooks read them on any thread without the service lock. Null until stored,
  // and the hooks test for that.
  std::atomic<GancioDelPanico> gancio_precedente{nullptr};
  std::atomic<std::terminate_handler> terminate_precedente{nullptr};
};

// Never destroyed: the threads and the hooks may outlive main.
ServizioDeiGuasti& servizio_dei_guasti() {
  static auto* s = new ServizioDeiGuasti;
  return *s;
}

// Holds the service lock; an exception that leaves through it leaves the state poisoned.
class TenutaDelServizio {
 public:
  // The count is kept because the holder may itself be built while an exception is unwinding.
  // Built with one in flight and destroyed with one, it poisons nothing; destroyed with two, it
  // does.
  explicit TenutaDelServizio(ServizioDeiGuasti& s) : s_(s), eccezioni_(std::uncaught_exceptions()) { s_.blocco.lock(); }
  ~TenutaDelServizio() {
    // Written before the unlock, so the next holder sees it.
    if (std::uncaught_exceptions() > eccezioni_) s_.avvelenato = true;
    s_.blocco.unlock();
  }
  TenutaDelServizio(const TenutaDelServizio&) = delete;
  TenutaDelServizio& operator=(const TenutaDelServizio&) = delete;

 private:
  ServizioDeiGuasti& s_;
  int eccezioni_;
};

std::uint64_t random_u64() {
  const auto b = system_random().array<8>();
  std::uint64_t n = 0;
  for (auto x : b) n = n << 8 | x;
  return n;
}

std::optional<Key32> recipient_of(const ImpiantoDeiGuasti& impianto) {
  auto chiave = crypto::parse_age_recipient(impianto.destinatario);
  if (!chiave) return std::nullopt;
  return *chiave;
}

// To its end on the calling thread. A wait on an injected clock is no work that the context
// knows of, so a guard keeps the context running until the result is in.
template <class T>
T run_to_end(boost::asio::io_context& ctx, boost::asio::awaitable<T> lavoro) {
  // The handler below refers to these locals. That holds because run() does not return until the
  // handler has let go of the guard.
  auto guardia = boost::asio::make_work_guard(ctx);
  std::optional<T> esito;
  std::exception_ptr errore;
  boost::asio::co_spawn(ctx, std::move(lavoro), [&](std::exception_ptr e, T valore) {
    errore = e;
    if (!e) esito = std::move(valore);
    guardia.reset();
  });
  // A context that ran out of work stays stopped, and run() would return at once. The sending
  // thread uses one context twice, first to wait and then to send.
  ctx.restart();
  ctx.run();
  // Comes before the value is read: after an exception `esito` is empty.
  if (errore) std::rethrow_exception(errore);
  return std::move(*esito);
}

// Gives a bool because run_to_end needs a value to store. Without a time it ends at once and does
// not touch the clock.
boost::asio::awaitable<bool> sleep_until(std::shared_ptr<esecuzione::Orologio> orologio,
                                         std::optional<esecuzione::Istante> quando) {
  if (quando) co_await orologio->fino_a(*quando);
  co_return true;
}

void log_pass(std::string_view messaggio, const EsitoDelGiro& esito, bool con_scartati) {
  esecuzione::RigaDiRegistro riga{esecuzione::Livello::Info, std::string(kAreaDeiGuasti), std::string(messaggio), {}};
  riga.campi.emplace_back("inviati", std::to_string(esito.inviati));
  if (con_scartati) riga.campi.emplace_back("scartati", std::to_string(esito.scartati));
  riga.campi.emplace_back("fermato", esito.fermato ? "true" : "false");
  esecuzione::registra(std::move(riga));
}

// A report the queue would not take is said, never lost without a word; the report itself is
// not written out, whatever it holds.
void log_refused_report(const std::expected<bool, std::string>& accodato) {
  // Two ways to fail: an error carries its own reason, while a plain false means the queue
  // declined, which gets a fixed one.
  if (accodato && *accodato) return;
  esecuzione::RigaDiRegistro riga{esecuzione::Livello::Avviso, std::string(kAreaDeiGuasti), "rapporto del guasto non accodato", {}};
  riga.campi.emplace_back("motivo", accodato ? "la coda non lo prende" : accodato.error());
  esecuzione::registra(std::move(riga));
}

// Linux allows 15 characters here and leaves the name as it was for a longer one; the result is
// not looked at.
void name_this_thread(const char* nome) { pthread_setname_np(pthread_self(), nome); }

// The thread "guasti": one pass once its delay is over, once in the life of the process.
void run_sending_thread(fs::path cartella, std::string indirizzo, ImpiantoDeiGuasti impianto,
                        std::optional<esecuzione::Istante> quando) {
  name_this_thread("guasti");
  try {
    boost::asio::io_context ctx(1);
    run_to_end(ctx, sleep_until(impianto.spedizione.orologio, quando));
    const auto destinatario = recipient_of(impianto);
    if (!destinatario) return;
    // Waits for a pass already under way, where run_sending_pass gives up and says so.
    std::lock_guard passata(servizio_dei_guasti().passata);
    const auto esito = run_to_end(ctx, sending_pass(impianto.spedizione, cartella, indirizzo, *destinatario));
    log_pass("rapporti dei guasti", esito, true);
  } catch (const std::exception&) {
    // A runtime that cannot be built or a pass that fails on the way ends the thread quietly:
    // later passes come from the cycle.
  }
}

template <class F>
void start_thread(F&& corpo) {
  try {
    std::thread(std::forward<F>(corpo)).detach();
  } catch (const std::system_error&) {
    // Not started: the flag stays set, as for a thread that ran.
  }
}

// With the service lock held.
void start_sending_thread(ServizioDeiGuasti& s, const StatoDeiGuasti& stato) {
  // Tested before the flag is taken, so an attempt while reporting is off or the key does not
  // parse does not use up the one start. The switch and notice entries try again later.
  if (!reports_allowed(stato.cartella) || !recipient_of(stato.impianto)) return;
  // exchange gives back the old value: the first caller sees false and goes on, later ones see
  // true.
  if (s.filo_guasti.exchange(true)) return;
  // The delay counts from the start, not from whenever the new thread first runs.
  const auto quando = esecuzione::scadenza_tra(*stato.impianto.spedizione.orologio,
                                               std::chrono::seconds(sending_thread_delay_s(random_u64())));
  // Everything is copied, since `stato` may be replaced as soon as the service lock is released.
  start_thread([c = stato.cartella, i = stato.indirizzo_di_base, imp = stato.impianto, quando]() mutable {
    run_sending_thread(std::move(c), std::move(i), std::move(imp), quando);
  });
}

// The report is made first, because the previous hook may not return.
void invariant_hook(const Panico& panico) {
  fault_panic_hook(panico);
  if (auto precedente = servizio_dei_guasti().gancio_precedente.load()) precedente(panico);
}

void terminate_hook() {
  // No location is known here, so the report names the unknown file without a line and relies on
  // the backtrace.
  fault_panic_hook(Panico{{}, std::nullopt});
  if (auto precedente = servizio_dei_guasti().terminate_precedente.load()) precedente();
  // A terminate handler must not return, and the previous one may be absent or come back.
  std::abort();
}

void install_hooks(ServizioDeiGuasti& s) {
  // A second start must not install again: the hook found in place would be this one, stored as
  // its own predecessor, and a panic would call it without end.
  std::call_once(s.ganci, [&s] {
    // Runs before either hook is set, so that neither can capture a backtrace ahead of it.
    prepare_backtrace();
    s.gancio_precedente.store(set_panic_hook(&invariant_hook));
    s.terminate_precedente.store(std::set_terminate(&terminate_hook));
  });
}

// Runs `f` on the state under the service lock, or fails as every entry but the start does.
template <class F>
auto with_state(F&& f) -> decltype(f(std::declval<StatoDeiGuasti&>())) {
  // `f` runs with the lock held and must not call another entry that takes it: the mutex is not
  // recursive. An exception out of `f` poisons the state, and the entries that come through here
  // fail from then on.
  auto& s = servizio_dei_guasti();
  TenutaDelServizio tenuta(s);
  if (s.avvelenato) return std::unexpected(std::string(kGuastiAvvelenati));
  if (!s.stato) return std::unexpected(std::string(kGuastiNonAvviati));
  return f(*s.stato);
}

// Call with the service lock held: it reads the flag and the state.
bool would_queue(const ServizioDeiGuasti& s) { return !s.avvelenato && s.stato && reports_allowed(s.stato->cartella); }

}  // namespace

// From 60 to 21600 seconds, one minute to six hours: a remainder of 0 gives 60, the largest,
// 21540, gives 21600.
std::uint64_t sending_thread_delay_s(std::uint64_t casuale) { return 60 + casuale % 21'541; }
// From 64860 to 86400 seconds, that is 18 hours and a minute up to 24 hours.
std::uint64_t next_pass_delay_s(std::uint64_t casuale) { return 64'860 + casuale % 21'541; }

std::expected<AvvioDeiGuasti, std::string> start_fault_reports(const fs::path& cartella, std::string_view testo_contesto,
                                                               std::string indirizzo_di_base, ImpiantoDeiGuasti impianto) {
  // Context and folders come before the state is touched, so a start that fails on them leaves an
  // earlier one in force.
  auto contesto = read_device_context(testo_contesto);
  if (!contesto) return std::unexpected(contesto.error());
  if (!create_report_folders(cartella)) return std::unexpected("cartella dei guasti non creata");
  AvvioDeiGuasti avvio;
  avvio.acceso = reporting_switched_on(cartella);
  avvio.avviso = notice_pending(cartella);
  avvio.in_coda = list_queued_reports(cartella).size();
  const bool destinatario_valido = recipient_of(impianto).has_value();
  // The order decides which reason is told when several hold: switched off, then a key that does
  // not parse, then a notice not yet seen.
  if (!avvio.acceso) {
    avvio.stato = "spento";
  } else if (!destinatario_valido) {
    avvio.stato = "chiave_segnaposto";
    esecuzione::registra({esecuzione::Livello::Avviso, std::string(kAreaDeiGuasti),
                          "rapporti dei guasti: chiave segnaposto, nessun invio", {}});
  } else if (avvio.avviso) {
    avvio.stato = "in_attesa_avviso";
  } else {
    avvio.stato = reports_allowed(cartella) ? "programmato" : "spento";
  }

  auto& s = servizio_dei_guasti();
  {
    // The block ends the hold before with_state takes the same lock again below; one hold over
    // both would lock the thread against itself.
    TenutaDelServizio tenuta(s);
    if (s.avvelenato) return std::unexpected(std::string(kGuastiAvvelenati));
    s.stato = StatoDeiGuasti{cartella, std::move(*contesto), std::move(indirizzo_di_base), std::move(impianto)};
  }
  install_hooks(s);
  auto avviato = with_state([&s](StatoDeiGuasti& stato) -> std::expected<void, std::string> {
    start_sending_thread(s, stato);
    return {};
  });
  if (!avviato) return std::unexpected(avviato.error());
  return avvio;
}

std::expected<StatoDellInterruttore, std::string> fault_reports_status() {
  return with_state([](StatoDeiGuasti& stato) -> std::expected<StatoDellInterruttore, std::string> {
    return StatoDellInterruttore{reporting_switched_on(stato.cartella), notice_pending(stato.cartella)};
  });
}

std::expected<void, std::string> set_fault_reports_switch(bool acceso) {
  return with_state([acceso](StatoDeiGuasti& stato) -> std::expected<void, std::string> {
    const auto& cartella = stato.cartella;
    const bool avviso = notice_pending(cartella);
    bool scritto = true;
    if (acceso) {
      scritto = remove_from_report_folder(cartella, kSpento).has_value();
    } else {
      // The marker comes first, and the queue is emptied only once it is written: a failed
      // switch-off keeps the reports.
      scritto = write_in_report_folder(cartella, kSpento, "").has_value();
      if (scritto) clear_queue(cartella);
    }
    // While the notice is pending no choice is recorded, so using the switch does not count as
    // having seen it. `avviso` was read before any write, and the switch is read again after it.
    if (scritto && !avviso) {
      scritto = write_in_report_folder(cartella, kScelta, reporting_switched_on(cartella) ? kConsentito : kRifiutato)
                    .has_value();
    }
    if (!scritto) return std::unexpected("interruttore dei guasti non scritto");
    start_sending_thread(servizio_dei_guasti(), stato);
    return {};
  });
}

std::expected<void, std::string> mark_fault_notice_seen() {
  return with_state([](StatoDeiGuasti& stato) -> std::expected<void, std::string> {
    // Seeing the notice records the switch as it stands, so a user who had turned reporting off is
    // noted as refusing.
    const auto scelta = reporting_switched_on(stato.cartella) ? kConsentito : kRifiutato;
    if (!write_in_report_folder(stato.cartella, kScelta, scelta)) return std::unexpected("avviso dei guasti non segnato");
    start_sending_thread(servizio_dei_guasti(), stato);
    return {};
  });
}

std::expected<StatoDelGiro, std::string> sending_pass_status() {
  return with_state([](StatoDeiGuasti& stato) -> std::expected<StatoDelGiro, std::string> {
    // The delay is drawn anew at each call, so two calls usually differ.
    return StatoDelGiro{list_queued_reports(stato.cartella).size(), next_pass_delay_s(random_u64())};
  });
}

std::expected<EsitoDellaPassata, std::string> run_sending_pass() {
  // The lock is held for the copy alone; the pass may take long and must not keep out the switch
  // or the hook.
  auto copia = with_state([](StatoDeiGuasti& stato) -> std::expected<StatoDeiGuasti, std::string> { return stato; });
  if (!copia) return std::unexpected(copia.error());
  const auto& cartella = copia->cartella;
  remove_stray_envelopes(cartella);
  EsitoDellaPassata esito;
  esito.prossimo_s = next_pass_delay_s(random_u64());
  const auto destinatario = recipient_of(copia->impianto);
  auto& s = servizio_dei_guasti();
  if (!destinatario) {
    esito.esito = "chiave_segnaposto";
  } else if (!reports_allowed(cartella) || list_queued_reports(cartella).empty()) {
    // `passata` stays in scope through the last branch, so the lock covers the whole pass. If
    // another pass holds it, this call does not wait.
    esito.esito = "niente";
  } else if (std::unique_lock passata(s.passata, std::try_to_lock); !passata.owns_lock()) {
    esito.esito = "in_corso";
  } else {
    // Built apart from the pass, so that this catch covers the context alone; an exception from
    // the pass itself goes on to the caller.
    std::optional<boost::asio::io_context> ctx;
    try {
      ctx.emplace(1);
    } catch (const std::exception&) {
      return std::unexpected("giro dei guasti: runtime non creato");
    }
    const auto giro =
        run_to_end(*ctx, sending_pass(copia->impianto.spedizione, cartella, copia->indirizzo_di_base, *destinatario));
    esito.esito = "fatto";
    esito.inviati = giro.inviati;
    esito.scartati = giro.scartati;
    esito.fermato = giro.fermato;
  }
  // Counted after the pass, so it holds what was kept for next time and what was queued meanwhile.
  esito.in_attesa = list_queued_reports(cartella).size();
  return esito;
}

// `lavoro` must not call an entry that takes the service lock. If it throws, the state is left
// poisoned.
void run_holding_service_lock(const std::function<void()>& lavoro) {
  TenutaDelServizio tenuta(servizio_dei_guasti());
  lavoro();
}

void fault_panic_hook(const Panico& panico) {
  // A panic inside the hook goes straight on to the previous one.
  static thread_local bool nel_gancio = false;
  if (nel_gancio) return;
  nel_gancio = true;
  auto& s = servizio_dei_guasti();
  try {
    bool da_accodare = false;
    // A first look, let go at the end of this statement. When the lock is busy, here or below, the
    // panic goes unreported: waiting could block for good on a holder that cannot go on.
    if (std::unique_lock prima(s.blocco, std::try_to_lock); prima.owns_lock()) da_accodare = would_queue(s);
    std::unique_lock seconda(s.blocco, std::defer_lock);
    // Asked again, because between the two holds another thread may have switched reporting off or
    // poisoned the state. This hold lasts until the report is queued, and an exception under it
    // does not poison the state.
    if (da_accodare && seconda.try_lock() && would_queue(s)) {
      const auto& stato = *s.stato;
      // Without a clock the time is 0, and the report is still made.
      const auto ms = stato.impianto.spedizione.orologio ? stato.impianto.spedizione.orologio->unix_ms() : 0;
      const auto rapporto = report_from_panic(stato.contesto, panico.dove ? panico.dove->file_name() : kIgnoto,
                                              panico.dove ? std::optional(panico.dove->line()) : std::nullopt,
                                              capture_backtrace(), ms / 1000);
      log_refused_report(enqueue_report(stato.cartella, rapporto));
    }
  } catch (...) {
    // The hook never fails: a report that cannot be made is simply not queued.
  }
  // Reached after a failure too, since the catch above swallows it; otherwise this thread would
  // report no further panic.
  nel_gancio = false;
}

}  // namespace qv::client::guasti
