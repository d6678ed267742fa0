#include "qv/client/sessione.hpp"

#include <algorithm>
#include <chrono>
#include <deque>

#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "sessione/stato_dell_area.hpp"
#include "qv/client/allegati.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/client/contatti.hpp"
#include "qv/client/diretto/consegna_diretta.hpp"
#include "qv/client/diretto/su_richiesta.hpp"
#include "qv/client/dispositivi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/gruppi.hpp"
#include "sessione/autenticazione.hpp"
#include "sessione/frame.hpp"
#include "sessione/nomi.hpp"
#include "sessione/passi.hpp"
#include "sessione/sfondo.hpp"
#include "sessione/uscita.hpp"
#include "qv/client/invio.hpp"
#include "qv/client/sospensione.hpp"
#include "qv/client/stato_della_sessione.hpp"
#include "qv/esecuzione/registro.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/protocol/servizio/frames.hpp"
#include "qv/store/base/meta.hpp"
#include "annotatore.hpp"

namespace qv::client {

namespace {

namespace asio = boost::asio;
using esecuzione::Livello;
using protocol::ClientFrame;
using trasporto::MessaggioDellaPresa;
using TipoDellaPresa = MessaggioDellaPresa::Tipo;

constexpr auto kBattito = std::chrono::seconds(25);
constexpr auto kSonda = std::chrono::seconds(6);
// Whole seconds since the oldest unanswered ping beyond which the service counts as gone.
constexpr std::int64_t kSilenzioMassimo = 59;
constexpr std::uint64_t kTraDueRinnovi = 300'000;
// While the store cannot write, the deliveries wait here in order; past this many the newest are
// left to the service, which hands them over again at the next connection.
constexpr std::size_t kConsegneTrattenute = 5'000;
constexpr auto kPrimaRiprova = std::chrono::seconds(1);
constexpr auto kUltimaRiprova = std::chrono::seconds(30);
// Acknowledgements that wait for one sync of the store at most, in a burst of deliveries.
constexpr std::size_t kConfermeInsieme = 64;
// The wait of a session whose place another connection of this device took, doubled at each
// displacement in a row.
constexpr std::chrono::seconds kPrimaAttesaSostituita{2};
constexpr std::chrono::seconds kUltimaAttesaSostituita{300};

// The loop goes on past a text it cannot read: one line, and the text itself is never logged.
void log_undecodable_frame(const protocol::json::JsonError& error) {
  sessione::annota(Livello::Avviso, "riga dal server che non si decodifica", {{"errore", error.text()}});
}

ClientEvent caduto(std::string reason) {
  return eventi::Disconnected{ErroreDellEvento{std::move(reason), "collegamento_caduto", {}}};
}

// How long the next session waits after one more displacement in a row, kept for it.
std::chrono::seconds note_displacement(Engine& engine) {
  auto sostituzioni = stato_di(engine.sessione).sostituzioni.lock();
  sostituzioni->di_fila += 1;
  auto attesa = kPrimaAttesaSostituita;
  for (std::uint32_t i = 1; i < sostituzioni->di_fila && attesa < kUltimaAttesaSostituita; ++i) attesa *= 2;
  attesa = std::min(attesa, kUltimaAttesaSostituita);
  sostituzioni->non_prima = engine.orologio->adesso() + attesa;
  return attesa;
}

// Looked at every second, so that a session ended meanwhile does not connect at all.
asio::awaitable<void> wait_out_displacement(Engine& engine, std::uint64_t generation) {
  const auto non_prima = stato_di(engine.sessione).sostituzioni.lock()->non_prima;
  if (!non_prima) co_return;
  while (engine.session_generation == generation && engine.orologio->adesso() < *non_prima) {
    co_await engine.orologio->fino_a(std::min(*non_prima, engine.orologio->adesso() + std::chrono::seconds(1)));
  }
}

std::string ping_text() { return protocol::client_frame_to_json({ClientFrame::Ping{}}); }

bool is_delivery(const protocol::ServerFrame& frame) {
  return std::holds_alternative<protocol::ServerFrame::Deliver>(frame.value) ||
         std::holds_alternative<protocol::ServerFrame::SealedDeliver>(frame.value);
}

class SessioneInCorso {
 public:
  SessioneInCorso(std::shared_ptr<Engine> engine, std::uint64_t generation, std::shared_ptr<PassiDellaSessione> passi,
           std::shared_ptr<CasellaDellaSessione> casella, std::shared_ptr<trasporto::Presa> presa,
           std::uint64_t connection_generation, std::int64_t mark)
      : owner_(std::move(engine)),
        engine_(*owner_),
        generation_(generation),
        passi_(std::move(passi)),
        casella_(std::move(casella)),
        presa_(std::move(presa)),
        connection_generation_(connection_generation),
        mark_(mark) {}

  asio::awaitable<void> run(asio::any_io_executor ex);

 private:
  bool current() const { return engine_.session_generation == generation_; }
  void start_sources(const asio::any_io_executor& ex);
  void stop_sources();
  // False when the session ends.
  asio::awaitable<bool> handle(VoceDellaPosta voce, const asio::any_io_executor& ex);
  asio::awaitable<bool> on_heartbeat(const asio::any_io_executor& ex);
  asio::awaitable<bool> on_frame(ClientFrame frame);
  // The waiting acknowledgements written once the deliveries they answer are on the disk.
  asio::awaitable<bool> write_acks();
  // The item by reference, from the frame of `handle`, which outlives the await: g++ 12 broke
  // the frame of this coroutine when the item was its by-value parameter.
  asio::awaitable<bool> on_queued(VoceInUscita& voce);
  asio::awaitable<bool> on_socket(MessaggioDellaPresa messaggio, const asio::any_io_executor& ex);
  // Takes the held deliveries in order for as long as the store writes them.
  asio::awaitable<void> take_held(const asio::any_io_executor& ex);
  void hold(protocol::ServerFrame frame, const ClientError& failure, const asio::any_io_executor& ex);
  void schedule_retry(const asio::any_io_executor& ex);
  asio::awaitable<void> stale_ending();
  asio::awaitable<void> end_of_session();

  std::shared_ptr<Engine> owner_;
  Engine& engine_;
  const std::uint64_t generation_;
  std::shared_ptr<PassiDellaSessione> passi_;
  std::shared_ptr<CasellaDellaSessione> casella_;
  std::shared_ptr<trasporto::Presa> presa_;
  const std::uint64_t connection_generation_;

  std::optional<esecuzione::Istante> ping_sent_at_;
  bool probe_waiting_ = false;
  std::uint64_t probes_ = 0;
  // The highest outbox id the session's first run passed.
  const std::int64_t mark_;
  std::optional<std::string> close_reason_;
  std::vector<esecuzione::TaskHandle> sources_;
  // Deliveries the store could not write, oldest first, with every one that came after them:
  // nothing of them was acknowledged, and they are taken again in the order they came.
  std::deque<protocol::ServerFrame> held_;
  // A delivery commits without waiting for the disk; its acknowledgement waits here for the
  // sync that serves the whole burst. Those a closed connection leaves are handed again by the
  // service and found already taken.
  std::vector<ClientFrame> acks_;
  TentativiInSospeso tentativi_;
  std::chrono::seconds retry_after_ = kPrimaRiprova;
  bool retry_armed_ = false;
};

void SessioneInCorso::hold(protocol::ServerFrame frame, const ClientError& failure, const asio::any_io_executor& ex) {
  if (held_.empty()) {
    // Told once for each time the store stops writing.
    sessione::annota(Livello::Avviso, "l'archivio non scrive: le consegne aspettano", {{"errore", error_text(failure)}});
    push_event(engine_, error_event(failure));
  }
  held_.push_back(std::move(frame));
  schedule_retry(ex);
}

void SessioneInCorso::schedule_retry(const asio::any_io_executor& ex) {
  if (retry_armed_) return;
  retry_armed_ = true;
  const auto delay = retry_after_;
  retry_after_ = std::min<std::chrono::seconds>(retry_after_ * 2, kUltimaRiprova);
  sources_.push_back(esecuzione::spawn_task(ex, [](auto c, auto o, std::chrono::seconds d) -> asio::awaitable<void> {
    co_await o->fino_a(o->adesso() + d);
    c->metti(posta::RiprovaConsegne{});
  }(casella_, engine_.orologio, delay)));
}

asio::awaitable<void> SessioneInCorso::take_held(const asio::any_io_executor& ex) {
  retry_armed_ = false;
  if (held_.empty()) co_return;
  while (!held_.empty()) {
    protocol::ServerFrame frame = std::move(held_.front());
    held_.pop_front();
    auto failure = co_await handle_server_frame(engine_, *passi_, frame);
    if (failure) {
      held_.push_front(std::move(frame));
      schedule_retry(ex);
      co_return;
    }
  }
  retry_after_ = kPrimaRiprova;
  sessione::annota(Livello::Info, "l'archivio scrive di nuovo: le consegne trattenute sono entrate");
}

void SessioneInCorso::start_sources(const asio::any_io_executor& ex) {
  auto casella = casella_;
  auto orologio = engine_.orologio;
  sources_.push_back(esecuzione::spawn_task(ex, [](auto c, auto o) -> asio::awaitable<void> {
    auto prossimo = o->adesso();
    while (true) {
      prossimo += kBattito;
      co_await o->fino_a(prossimo);
      if (!c->metti(posta::Battito{})) co_return;
    }
  }(casella, orologio)));
  sources_.push_back(esecuzione::spawn_task(ex, [](auto c, auto p) -> asio::awaitable<void> {
    while (true) {
      auto messaggio = co_await p->leggi();
      const bool ultimo = messaggio.tipo == TipoDellaPresa::Chiusura || messaggio.tipo == TipoDellaPresa::Errore || messaggio.tipo == TipoDellaPresa::Fine;
      if (!c->metti(std::move(messaggio)) || ultimo) co_return;
    }
  }(casella, presa_)));
  sources_.push_back(esecuzione::spawn_task(ex, [](auto c, Engine* e) -> asio::awaitable<void> {
    while (!c->chiusa()) {
      co_await e->net->transports_changed().attendi();
      if (!c->metti(posta::FiduciaCambiata{})) co_return;
    }
  }(casella, &engine_)));
}

void SessioneInCorso::stop_sources() {
  for (const auto& s : sources_) s.cancel();
  sources_.clear();
}

asio::awaitable<void> SessioneInCorso::run(asio::any_io_executor ex) {
  start_sources(ex);
  // Stopped with the sources: the upkeep of our own devices is a task of this session, not of
  // the engine.
  sources_.push_back(esecuzione::spawn_task(ex, own_devices_upkeep(engine_)));
  // A rebuild of the transports between the connection and now.
  if (engine_.net->transports_generation != connection_generation_) casella_->metti(posta::FiduciaCambiata{});
  while (true) {
    auto voce = co_await casella_->prendi();
    if (!co_await handle(std::move(voce), ex)) break;
    if (!acks_.empty() && (acks_.size() >= kConfermeInsieme || casella_->vuota()) && !co_await write_acks()) break;
    tentativi_.conta(engine_, false);
  }
  tentativi_.conta(engine_, true);
  stop_sources();
  co_await end_of_session();
}

asio::awaitable<bool> SessioneInCorso::handle(VoceDellaPosta voce, const asio::any_io_executor& ex) {
  if (std::holds_alternative<posta::Stop>(voce)) {
    if (current()) co_return true;
    co_await stale_ending();
    co_return false;
  }
  if (std::holds_alternative<posta::FiduciaCambiata>(voce)) {
    if (engine_.net->transports_generation == connection_generation_) co_return true;
    if (current()) push_event(engine_, caduto("e cambiato l'elenco delle macchine fidate"));
    co_await presa_->chiudi();
    co_return false;
  }
  if (std::holds_alternative<posta::SondaRichiesta>(voce)) {
    if (!current() || probe_waiting_) co_return true;
    std::string ping = ping_text();
    if (!co_await presa_->scrivi(std::move(ping))) co_return false;
    probe_waiting_ = true;
    const std::uint64_t numero = ++probes_;
    sources_.push_back(esecuzione::spawn_task(
        ex, [](auto c, auto o, std::uint64_t n) -> asio::awaitable<void> {
          co_await o->fino_a(o->adesso() + kSonda);
          c->metti(posta::SondaScaduta{n});
        }(casella_, engine_.orologio, numero)));
    co_return true;
  }
  if (const auto* scaduta = std::get_if<posta::SondaScaduta>(&voce)) {
    if (!probe_waiting_ || scaduta->numero != probes_) co_return true;
    if (current()) push_event(engine_, caduto("il server non risponde alla sonda della chiamata"));
    co_return false;
  }
  if (std::holds_alternative<posta::Battito>(voce)) co_return co_await on_heartbeat(ex);
  if (std::holds_alternative<posta::RiprovaConsegne>(voce)) {
    co_await take_held(ex);
    co_return true;
  }
  if (auto* uscente = std::get_if<VoceInUscita>(&voce)) co_return co_await on_queued(*uscente);
  if (auto* frame = std::get_if<ClientFrame>(&voce)) co_return co_await on_frame(std::move(*frame));
  co_return co_await on_socket(std::move(std::get<MessaggioDellaPresa>(voce)), ex);
}

asio::awaitable<bool> SessioneInCorso::on_heartbeat(const asio::any_io_executor& ex) {
  if (!current()) co_return false;
  auto& net = *engine_.net;
  if (net.first_name_probe_due(true)) esecuzione::spawn_task(ex, probe_service_names(engine_));
  if (!net.refresh_running) {
    const std::uint64_t last = net.last_refresh_ms;
    const std::uint64_t now = net.orologio().unix_ms();
    const bool recent = last != 0 && now < last + kTraDueRinnovi;
    const auto due = net.refresh_due();
    if (!recent && (due.pagina_statica || due.servizio)) esecuzione::spawn_task(ex, refresh_name_list_task(engine_));
  }
  const auto now = engine_.orologio->adesso();
  if (ping_sent_at_ &&
      std::chrono::duration_cast<std::chrono::seconds>(now - *ping_sent_at_).count() > kSilenzioMassimo) {
    if (current()) push_event(engine_, caduto("il server non risponde al battito"));
    co_return false;
  }
  std::string ping = ping_text();
  if (!co_await presa_->scrivi(std::move(ping))) co_return false;
  if (!ping_sent_at_) ping_sent_at_ = now;
  if (co_await retry_sealed_entries(engine_) > 0) settle_queued_rows(engine_);
  co_return true;
}

// The mark stays where the first run left it: entries handed on meanwhile may come out of id
// order, and each one above it is still to be sent.
asio::awaitable<bool> SessioneInCorso::on_queued(VoceInUscita& voce) {
  const bool written = co_await send_queued_entry(engine_, *presa_, voce, mark_, tentativi_);
  if (!written) (void)queue_frame_in_outbox(engine_, voce.entry.frame);
  co_return written;
}

asio::awaitable<bool> SessioneInCorso::on_frame(ClientFrame frame) {
  if (std::holds_alternative<ClientFrame::Ack>(frame.value)) {
    acks_.push_back(std::move(frame));
    co_return true;
  }
  std::string testo = protocol::client_frame_to_json(frame);
  if (co_await presa_->scrivi(std::move(testo))) co_return true;
  (void)queue_frame_in_outbox(engine_, frame);
  co_return false;
}

asio::awaitable<bool> SessioneInCorso::on_socket(MessaggioDellaPresa messaggio, const asio::any_io_executor& ex) {
  switch (messaggio.tipo) {
    case TipoDellaPresa::Fine:
      co_return false;
    case TipoDellaPresa::Errore:
      if (current()) push_event(engine_, caduto(messaggio.testo));
      co_return false;
    case TipoDellaPresa::Chiusura:
      close_reason_ = std::move(messaggio.testo);
      co_return false;
    case TipoDellaPresa::Binario:
      co_return true;
    case TipoDellaPresa::Testo:
      break;
  }
  ping_sent_at_.reset();
  probe_waiting_ = false;
  auto frame = protocol::parse_server_frame(messaggio.testo);
  if (!frame) {
    log_undecodable_frame(frame.error());
    co_return true;
  }
  if (!held_.empty() && is_delivery(*frame)) {
    if (held_.size() < kConsegneTrattenute) held_.push_back(std::move(*frame));
    co_return true;
  }
  auto failure = co_await handle_server_frame(engine_, *passi_, *frame);
  if (failure) hold(std::move(*frame), *failure, ex);
  co_return true;
}

asio::awaitable<bool> SessioneInCorso::write_acks() {
  auto acks = std::exchange(acks_, {});
  store::Result<void> synced;
  std::optional<store::StoreError> danno;
  {
    auto store = engine_.store.lock();
    danno = store->damage();
    if (!danno) synced = store::sync_unsynced_commits(*store);
  }
  if (danno) {
    // What was written into a damaged file is not there for sure: the service keeps it for a
    // sound store, and this session ends.
    sessione::annota(Livello::Avviso, "il magazzino e' guasto: le consegne non si confermano",
                     {{"errore", danno->text()}});
    co_return false;
  }
  if (!synced) {
    // Not told: the service hands them again, and they are found already taken.
    sessione::annota(Livello::Avviso, "le consegne non arrivano sul disco: non si confermano",
                     {{"errore", synced.error().text()}});
    co_return true;
  }
  for (const auto& ack : acks) {
    if (!co_await presa_->scrivi(protocol::client_frame_to_json(ack))) co_return false;
  }
  co_return true;
}

asio::awaitable<void> SessioneInCorso::stale_ending() {
  std::deque<ClientFrame> left;
  for (auto& frame : casella_->chiudi()) {
    if (std::holds_alternative<ClientFrame::Ack>(frame.value)) {
      acks_.push_back(std::move(frame));
    } else if (!std::holds_alternative<ClientFrame::Send>(frame.value)) {
      left.push_back(std::move(frame));
    }
  }
  if (!acks_.empty() && !co_await write_acks()) left.clear();
  while (!left.empty()) {
    auto frame = std::move(left.front());
    left.pop_front();
    std::string testo = protocol::client_frame_to_json(frame);
    if (!co_await presa_->scrivi(std::move(testo))) {
      (void)queue_frame_in_outbox(engine_, frame);
      break;
    }
  }
  co_await presa_->chiudi();
}

asio::awaitable<void> SessioneInCorso::end_of_session() {
  if (current()) {
    engine_.linea.sender.lock()->reset();
    stato_di(engine_.sessione).in_volo.lock()->clear();
    direct_delivery_session_end(engine_);
  }
  std::uint64_t queued = 0;
  for (const auto& frame : casella_->chiudi()) {
    if (queue_frame_in_outbox(engine_, frame)) ++queued;
  }
  if (queued > 0) push_event(engine_, error_event(errore<Codice::connessione_caduta>(queued)));
  if (close_reason_ == "revocato" && co_await check_still_listed(engine_)) co_return;
  if (current() && !close_reason_) engine_.linea.offline = true;
  if (current() && close_reason_ == protocol::kChiusuraSostituita) {
    const auto attesa = std::to_string(note_displacement(engine_).count());
    sessione::annota(Livello::Avviso, "un'altra connessione di questo dispositivo ha preso il posto di questa: la prossima aspetta",
                     {{"attesa_s", attesa}});
    push_event(engine_, eventi::Disconnected{ErroreDellEvento{*close_reason_, "connessione_sostituita", {attesa}}});
  } else if (current()) {
    *stato_di(engine_.sessione).sostituzioni.lock() = {};
    push_event(engine_, disconnected_event(close_reason_.value_or("connessione chiusa")));
  }
  co_await presa_->chiudi();
}

class SessioneConIlServizio final : public SessionLoop {
 public:
  SessioneConIlServizio(std::shared_ptr<PassiDellaSessione> passi, trasporto::ConnettoreDiPrese connettore)
      : passi_(std::move(passi)), connettore_(std::move(connettore)) {}

  asio::awaitable<void> run(std::shared_ptr<Engine> engine, std::uint64_t generation) override {
    co_await session(engine, generation);
    stato_di(engine->sessione).backlog_done = false;
    engine->clock_sampling = false;
    engine->session_running = false;
  }

 private:
  asio::awaitable<void> session(std::shared_ptr<Engine> owner, std::uint64_t generation);

  std::shared_ptr<PassiDellaSessione> passi_;
  trasporto::ConnettoreDiPrese connettore_;
};

asio::awaitable<void> SessioneConIlServizio::session(std::shared_ptr<Engine> owner, std::uint64_t generation) {
  Engine& engine = *owner;
  const auto current = [&] { return engine.session_generation == generation; };
  stato_di(engine.sessione).backlog_done = false;
  engine.clock_sampling = false;
  if (auto scaduti = scadi_recisi(engine); scaduti) {
    engine.contatti.count_destroyed_severed(*scaduti);
  } else {
    sessione::annota(Livello::Info, fmt::format("la scadenza dei recisi si riprova alla prossima: {}", error_text(scaduti.error())));
  }

  co_await wait_out_displacement(engine, generation);
  if (!current()) co_return;
  auto auth = co_await connect_and_authenticate(engine, connettore_);
  if (!auth) {
    const ClientError& e = auth.error();
    if (e.codice() == Codice::dispositivo_revocato && co_await check_still_listed(engine)) co_return;
    note_session_error(engine, e);
    if (current()) {
      if (is_unreachable(e)) engine.linea.offline = true;
      push_event(engine, disconnected_event(e));
    }
    co_return;
  }
  clear_suspension(engine);
  std::shared_ptr<trasporto::Presa> presa = std::move(auth->presa);
  if (!current()) {
    co_await presa->chiudi();
    co_return;
  }
  auto casella = std::make_shared<CasellaDellaSessione>();
  *engine.linea.sender.lock() = casella;
  engine.linea.offline = false;
  push_event(engine, eventi::Connected{auth->one_time_prekeys});

  co_await gruppi::advance_all_transitions(engine);
  const auto flushed = co_await flush_outbox(engine, *presa);
  if (flushed.sent > 0) push_event(engine, eventi::OutboxFlushed{flushed.sent});
  settle_queued_rows(engine);
  const auto ex = co_await asio::this_coro::executor;
  // The rows that waited while there was no session go now; the worker holds its own handle.
  if (auto handle = engine.self.lock()) esecuzione::spawn_task(ex, send_worker(std::move(handle)));
  esecuzione::spawn_task(ex, refresh_name_list_task(engine));
  check_orphan_queue(engine);
  co_await after_first_flush(engine);
  sweep_half_done(engine, engine.orologio->unix_ms());
  resume_attachment_fetches(engine);
  work_out_own_safety_number_half_ahead(engine);
  prepare_statements_ahead(engine);

  SessioneInCorso sessione(std::move(owner), generation, passi_, std::move(casella), std::move(presa), auth->generation,
                    flushed.mark);
  co_await sessione.run(ex);
}

}  // namespace

std::shared_ptr<SessionLoop> session_with_service(std::shared_ptr<PassiDellaSessione> passi,
                                                  trasporto::ConnettoreDiPrese connettore) {
  return std::make_shared<SessioneConIlServizio>(std::move(passi), std::move(connettore));
}

void request_call_probe(Engine& engine) {
  auto sender = engine.linea.sender.lock();
  if (*sender) (*sender)->metti(posta::SondaRichiesta{});
}

}  // namespace qv::client
