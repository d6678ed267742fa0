#include "lib/guasti.hpp"

#include <pthread.h>

#include <cstdio>
#include <atomic>
#include <memory>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "lib/versione_del_programma.hpp"
#include "qv/protocol/json.hpp"

namespace qv::desktop {
namespace {

namespace guasti = client::guasti;
using namespace std::chrono_literals;

constexpr std::string_view kContestoIniziale = R"({"piattaforma":"windows"})";
constexpr esecuzione::Durata kSguardoDelGiro = 600s;

// Set once: where the reports live, and what a restart and the cycle need.
struct LuogoDeiGuasti {
  std::filesystem::path cartella;
  std::string indirizzo;
  guasti::ImpiantoDeiGuasti impianto;
};
// The first setting wins; never freed, as the threads that read it live to the end.
std::atomic<const LuogoDeiGuasti*> luogo_dei_guasti{nullptr};

void print_failure(std::string_view prefisso, std::string_view testo) {
  std::fprintf(stderr, "%.*s%.*s\n", static_cast<int>(prefisso.size()), prefisso.data(), static_cast<int>(testo.size()),
               testo.data());
}

const LuogoDeiGuasti* place() { return luogo_dei_guasti.load(); }

// The first look is dated when the thread is started, so that its plan does not hang on when
// the thread first runs.
[[noreturn]] void report_cycle_loop(const LuogoDeiGuasti& luogo, esecuzione::Istante primo_sguardo) {
  const PorteDelGiro porte{guasti::sending_pass_status, guasti::fault_reports_status, guasti::run_sending_pass};
  auto& orologio = *luogo.impianto.spedizione.orologio;
  boost::asio::io_context ctx(1);
  std::optional<esecuzione::Istante> scadenza;
  for (auto sguardo = primo_sguardo;; sguardo = orologio.adesso()) {
    scadenza = report_cycle_step(scadenza, sguardo, porte);
    // The thread holds no lock while it waits. A wait on the injected clock is no work that the
    // context knows of: a guard keeps it running until the wait is over.
    auto guardia = boost::asio::make_work_guard(ctx);
    boost::asio::co_spawn(ctx, orologio.fino_a(sguardo + kSguardoDelGiro),
                          [&guardia](std::exception_ptr) { guardia.reset(); });
    ctx.restart();
    ctx.run();
  }
}

}  // namespace

std::string fault_report_context_json() {
  protocol::json::Value::Object oggetto;
  oggetto.push_back({"app", {std::string(kVersioneDelProgramma)}});
  oggetto.push_back({"piattaforma", {std::string("windows")}});
  return protocol::json::to_json(protocol::json::Value{std::move(oggetto)});
}

void fault_reports_setup(const std::filesystem::path& cartella_dati, std::string_view indirizzo,
                         guasti::ImpiantoDeiGuasti impianto) {
  const auto cartella = cartella_dati / "guasti";
  std::error_code ec;
  std::filesystem::create_directories(cartella, ec);
  if (ec) return print_failure("morvane: la cartella dei guasti non si crea: ", ec.message());
  if (!place()) {
    auto nuovo = std::make_unique<LuogoDeiGuasti>(LuogoDeiGuasti{cartella, std::string(indirizzo), std::move(impianto)});
    const LuogoDeiGuasti* nessuno = nullptr;
    if (luogo_dei_guasti.compare_exchange_strong(nessuno, nuovo.get())) nuovo.release();
  }
  const auto* luogo = place();
  auto avvio = guasti::start_fault_reports(luogo->cartella, kContestoIniziale, luogo->indirizzo, luogo->impianto);
  if (!avvio) return print_failure("morvane: i rapporti dei guasti non partono: ", avvio.error());
  start_fault_reports_if_allowed();
}

void start_fault_reports_if_allowed() {
  const auto* luogo = place();
  if (luogo == nullptr) return;
  const auto stato = guasti::fault_reports_status();
  if (!stato || !stato->acceso || stato->avviso) return;
  auto avvio = guasti::start_fault_reports(luogo->cartella, fault_report_context_json(), luogo->indirizzo, luogo->impianto);
  if (!avvio) print_failure("morvane: i rapporti dei guasti non ripartono: ", avvio.error());
}

void spawn_report_cycle_thread() {
  const auto* luogo = place();
  if (luogo == nullptr) return;
  try {
    std::thread([luogo, primo_sguardo = luogo->impianto.spedizione.orologio->adesso()] {
      pthread_setname_np(pthread_self(), "giro-dei-rapporti");
      report_cycle_loop(*luogo, primo_sguardo);
    }).detach();
  } catch (const std::system_error&) {
    // Not started: nothing is reported and nothing retried.
  }
}

std::optional<esecuzione::Istante> report_cycle_step(std::optional<esecuzione::Istante> scadenza,
                                                     esecuzione::Istante adesso, const PorteDelGiro& porte) {
  const auto giro = porte.stato_del_giro();
  if (!giro) return std::nullopt;
  // Nothing leaves without consent.
  const auto interruttore = porte.interruttore();
  if (!interruttore || !interruttore->acceso || interruttore->avviso) return std::nullopt;
  if (!scadenza) scadenza = adesso + std::chrono::seconds(giro->ritardo_s);
  if (adesso < *scadenza) return scadenza;
  if (auto fatto = porte.giro(); !fatto) print_failure("morvane: il giro dei rapporti non e' partito: ", fatto.error());
  return std::nullopt;
}

}  // namespace qv::desktop
