// 64 local candidates as the call window reports them, each through the desktop's whole path,
// against the bare one-to-one reducer stepping the same 64 events. Two ways in: the window
// command (its body reader, the window check, the connection table, the router and the call
// cell), and the native media layer's report, which takes the same path from the signal on. Both
// calls have sent their offer, so each relay candidate leaves as one signal and neither state
// grows.
//
// Release preset, medians of three runs alternated with the build before. Through the media
// layer: 0.87 µs a candidate against the reducer's 0.35, a ratio of 2.4 (1.48 µs and 4.1 while the
// layer wrote the candidate as a JSON text that the host read again). Through the command: 2.4 µs,
// a ratio of 6.9 (2.5 µs and 7.1 with the candidate's text inside the body; 2.8 µs and 7.7 while
// the reply was written through the JSON writer and only this command read its body from the
// text; 3.1 µs and 8.8 while the body was read into a tree first; 4.0 µs and 11.0 before the
// router stepped the cell once, with the reducer on the cell's own state, and the check and the
// mask read the candidate without a tree or a copy). On a machine whose reducer steps in 0.17 µs:
// 0.47 µs and 2.7 through the media layer, 1.3 µs and 7.7 through the command. The goal, 3, is the
// media layer's: that is how a call window's signals come in, while only the tests send the
// command. What the command adds is the shell's: reading the body into its members and each
// argument from them, the dispatch and the reply, about two thirds of its time.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "chiamate/ambiente_desktop.hpp"
#include "chiamate/cella.hpp"
#include "chiamate/cella_della_maglia.hpp"
#include "chiamate/chiamate.hpp"
#include "chiamate/deposito_server_ice.hpp"
#include "chiamate/finestra.hpp"
#include "chiamate/politica_ice.hpp"
#include "chiamate/router.hpp"
#include "chiamate/segnale_della_finestra.hpp"
#include "comandi/dispatcher.hpp"
#include "comandi/tabella.hpp"
#include "floor.hpp"
#include "qv/chiamata/riduttore/passo.hpp"

namespace {

using namespace qv;
using namespace qv::desktop;

constexpr std::size_t kCandidati = 64;
constexpr std::string_view kFinestra = "chiamata-1";
constexpr std::uint64_t kOra = 1'700'000'000'000;
// A description as a window's media stack makes one, with its fingerprint.
constexpr std::string_view kOfferta =
    "v=0\r\no=- 1 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 96\r\nc=IN IP4 0.0.0.0\r\na=mid:0\r\na=ice-ufrag:uf1\r\na=ice-pwd:pwdpwdpwdpwdpwdpwdpwdpwd\r\n"
    "a=fingerprint:sha-256 "
    "AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA\r\n"
    "a=setup:actpass\r\na=sendrecv\r\na=rtpmap:96 opus/48000/2\r\n";
constexpr std::string_view kRiga = "candidate:1 1 UDP 41885439 127.0.0.1 50000 typ relay raddr 0.0.0.0 rport 0";
// The same candidate as the peer receives it, which is what the reducer is given.
constexpr std::string_view kCandidato =
    R"({"indice":0,"mid":"0","sdp":"candidate:1 1 UDP 41885439 127.0.0.1 50000 typ relay raddr 0.0.0.0 rport 0"})";

// Runs each command's task at once, on the caller's thread.
class GuscioDiBanco final : public Applicazione {
 public:
  void avvia(std::move_only_function<void()> compito) override { compito(); }
};

class RispostaTenuta final : public CanaleDiRisposta {
 public:
  void rispondi(std::uint32_t, std::uint32_t, Risposta risposta) override {
    if (!risposta || *risposta != R"({"ok":true})") std::abort();
  }
};

// The call's timers sleep until the program ends: none fires while it is measured.
void sleep_until_the_end(esecuzione::Durata) {
  static auto* attesa = new std::pair<std::mutex, std::condition_variable>;
  std::unique_lock l(attesa->first);
  attesa->second.wait(l, [] { return false; });
}

// A call placed to "pari" on the desktop's cell, its offer sent, with the window's connection
// and the signals that left counted.
struct DesktopInChiamata {
  GuscioDiBanco guscio;
  std::shared_ptr<Chiamate> chiamate;
  std::mutex m;
  std::condition_variable cv;
  std::optional<std::uint64_t> conn;  // under m: the connection the window was asked to build
  std::optional<std::uint64_t> op;    // under m: the step its offer answers
  std::atomic<std::size_t> candidati_mandati{0};
  std::uint64_t connessione = 0;  // the call's connection, once the window has built it
  std::string corpo;

  DesktopInChiamata() {
    auto desktop = std::make_shared<chiamate::AmbienteDesktop>();
    auto& c = desktop->collegamenti;
    c.ora_unix_ms = [] { return kOra; };
    c.coda_dei_segnali = [this](chiamate::SegnaleInUscita s) {
      if (s.segnale.tipo != chiamata::SegnaleChiamata::Candidato) return;
      // What leaves is what the bare reducer is given.
      if (s.segnale.payload != kCandidato) std::abort();
      candidati_mandati.fetch_add(1, std::memory_order_relaxed);
    };
    c.canale_della_finestra = [this](std::vector<chiamata::AzioneMedia> azioni) {
      std::lock_guard l(m);
      for (const auto& a : azioni) {
        if (a.cosa == "costruisci") conn = a.conn;
        if (a.cosa == "offri") op = a.op;
      }
      cv.notify_all();
    };
    c.tieni_sveglio = [](bool) {};
    c.emetti_vista = [](const chiamata::CallView&) {};
    c.log_line = [](std::string) {};
    c.dispositivi = [] { return std::optional<DispositiviAttivi>(DispositiviAttivi{true, 0}); };
    c.dimentica_proposta = [] {};
    c.archivia_chiamata = [](std::string, protocol::FineChiamata) {};
    c.rinfresca_server_ice = [] {};
    c.server_ice_per_chiamata = [](std::uint64_t, std::function<void(std::optional<chiamata::ServerIceNoti>)> f) {
      f(chiamata::ServerIceNoti{2, kOra / 1000 + 3600});
    };
    chiamate = std::make_shared<Chiamate>(build_chiamate(
        chiamate::CellaDellaChiamata::create(chiamate::host_of_the_call(desktop), sleep_until_the_end),
        chiamate::CellaDellaMaglia::create(chiamate::host_of_the_mesh(desktop), sleep_until_the_end),
        std::make_shared<chiamate::DepositoServerIce>(), std::make_shared<chiamate::FinestraCorrente>()));
    guscio.stati.gestisci(chiamate);
    {
      std::lock_guard l(chiamate->finestra->lock);
      chiamate->finestra->etichetta = std::string(kFinestra);
    }
    chiamate::instrada_alla_chiamata(*chiamate, chiamata::evento::Chiama{"C-1", "pari", "chiave-pari", true, false, false});
    // The device and server lookups answer on threads of their own.
    std::unique_lock l(m);
    if (!cv.wait_for(l, std::chrono::seconds(10), [&] { return conn && op; })) std::abort();
    connessione = *conn;
    const std::uint64_t op_offerta = *op;
    l.unlock();
    // As the window's media stack asks when it builds the connection: no account, relays only.
    chiamate::ask_ice_policy(*chiamate, nullptr, connessione);
    chiamate::instrada_alla_chiamata(*chiamate, chiamata::evento::OffertaPronta{std::string(kOfferta), connessione, op_offerta});
    corpo = fmt::format(R"({{"cosa":"candidato-locale","conn":{},"op":0,"ok":true,"indice":0,"mid":"0","testo":"{}"}})",
                        connessione, kRiga);
  }

  // As the call window's page would send it, through the command and its body.
  void report() {
    Invocazione i;
    i.comando = "desktop_segnale_chiamata";
    i.argomenti = corpo_from_json_text(corpo);
    i.finestra = std::string(kFinestra);
    i.canale = std::make_unique<RispostaTenuta>();
    i.permesso.finestra = "chiamata-*";
    i.applicazione = &guscio;
    if (!dispatch_command(std::move(i))) std::abort();
  }

  // As the window's native media layer reports it, with no body to read.
  void report_from_the_media_layer() {
    auto esito = chiamate::report_window_signal(
        *chiamate, nullptr, {"candidato-locale", connessione, 0, false, std::string(kRiga), "0", 0});
    if (!esito || !*esito) std::abort();
  }
};

// The bare reducer with the same call: placed, its connection built and its offer sent.
struct RiduttoreNudo {
  chiamata::StatoDellaChiamata stato;
  std::uint64_t conn = 0;
  std::size_t segnali = 0;

  std::vector<chiamata::EffettoDellaChiamata> fai(chiamata::EventoDellaChiamata evento) {
    auto esito = chiamata::passo(std::move(stato), std::move(evento), kOra);
    stato = std::move(esito.stato);
    return std::move(esito.effetti);
  }

  RiduttoreNudo() {
    fai(chiamata::evento::ServerIceNuovi{chiamata::ServerIceNoti{2, kOra / 1000 + 3600}});
    std::optional<std::uint64_t> op;
    auto leggi = [&](const std::vector<chiamata::EffettoDellaChiamata>& effetti) {
      for (const auto& e : effetti) {
        if (const auto* c = std::get_if<chiamata::effetto::Costruisci>(&e)) conn = c->conn;
        if (const auto* o = std::get_if<chiamata::effetto::Offri>(&e)) op = o->op;
      }
    };
    leggi(fai(chiamata::evento::Chiama{"C-1", "pari", "chiave-pari", true, false, false}));
    leggi(fai(chiamata::evento::AltriDispositivi{chiamata::AltriDispositivi::Nessuno}));
    if (!op) std::abort();
    fai(chiamata::evento::OffertaPronta{std::string(kOfferta), conn, *op});
  }

  void step() {
    for (const auto& e : fai(chiamata::evento::CandidatoLocale{std::string(kCandidato), conn})) {
      segnali += std::holds_alternative<chiamata::effetto::Segnale>(e);
    }
  }
};

template <void (DesktopInChiamata::*riporta)()>
void candidates_against_the_reducer(benchmark::State& state, const char* label) {
  static DesktopInChiamata desktop;
  static RiduttoreNudo riduttore;
  // Every candidate of both must have left as a signal, or the two did not do the same work.
  const std::size_t mandati = desktop.candidati_mandati.load();
  const std::size_t segnali = riduttore.segnali;
  bench::against_floor(state, kCandidati, [&] { (desktop.*riporta)(); }, [&] { riduttore.step(); });
  const auto fatti = static_cast<std::size_t>(state.iterations()) * kCandidati;
  if (desktop.candidati_mandati.load() - mandati != fatti || riduttore.segnali - segnali != fatti) std::abort();
  state.SetLabel(label);
}

void BM_CandidatesThroughTheDesktopAgainstTheReducer(benchmark::State& state) {
  // Only the tests send the command; a call window's signals come through its media layer.
  candidates_against_the_reducer<&DesktopInChiamata::report>(state, "no goal: a command no page sends");
}
BENCHMARK(BM_CandidatesThroughTheDesktopAgainstTheReducer)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_CandidatesFromTheMediaLayerAgainstTheReducer(benchmark::State& state) {
  candidates_against_the_reducer<&DesktopInChiamata::report_from_the_media_layer>(state, "goal: ratio <= 3");
}
BENCHMARK(BM_CandidatesFromTheMediaLayerAgainstTheReducer)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
