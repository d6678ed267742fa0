/*
 * Builds a call desktop for tests in which requests to the program become lines of text and timers
 * stay blocked. `recorded_ties` makes the recording callbacks; the `ChiamateDiProva` constructor
 * installs them, creates the call and mesh cells over that desktop, stores both in the shared
 * `riferimento` and then builds `chiamate` from them. The cells' timers, the ICE cache's sleeps
 * and the roster lookup all wait on one `Sveglie`, which the destructor opens. The callbacks hold
 * shared pointers to the recorder and to that latch, so a thread woken at the end can still use
 * them.
 */
#include "chiamate/desktop_di_prova.hpp"

#include <algorithm>
#include <variant>

#include <fmt/format.h>

#include "qv/chiamata/riduttore/passo.hpp"

namespace qv::desktop::test {

using namespace std::chrono_literals;

void Ricordi::scrivi(std::string riga) {
  std::lock_guard l(m);
  righe.push_back(std::move(riga));
  cv.notify_all();
}
std::vector<std::string> Ricordi::copia() {
  std::lock_guard l(m);
  return righe;
}
// Searches everything recorded so far, so a line written before the wait counts too. Gives false
// if the line has not come within 60 s.
bool Ricordi::aspetta(std::string_view riga) {
  std::unique_lock l(m);
  return cv.wait_for(l, 60s, [&] { return std::ranges::find(righe, riga) != righe.end(); });
}

// Has no time limit: it returns only after `lascia`. `via` is never lowered again, so later calls
// return at once.
void Sveglie::dormi() {
  std::unique_lock l(m);
  cv.wait(l, [&] { return via; });
}
void Sveglie::lascia() {
  std::lock_guard l(m);
  via = true;
  cv.notify_all();
}

std::string offerta_di_prova(bool con_impronta) {
  std::string coppie;
  // 32 pairs, the byte length of a SHA-256 digest, with a colon before each but the first:
  // "AB:AB:...".
  for (int i = 0; i < 32; ++i) coppie += fmt::format("{}AB", i ? ":" : "");
  std::string sdp = "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\n";
  sdp += "c=IN IP4 0.0.0.0\r\na=mid:0\r\na=ice-ufrag:abcd\r\na=ice-pwd:pwdpwdpwdpwdpwdpwdpwdpwd\r\n";
  if (con_impronta) sdp += "a=fingerprint:sha-256 " + coppie + "\r\n";
  return sdp;
}

chiamate::CollegamentiDelDesktop recorded_ties(std::shared_ptr<Ricordi> r) {
  chiamate::CollegamentiDelDesktop c;
  // A fixed instant for both clocks, the same as the starting second of `ora_s`, so recorded lines
  // do not depend on when the test runs.
  c.ora_unix_ms = [] { return std::uint64_t{1'700'000'000'000}; };
  c.ora_di_parete_ms = c.ora_unix_ms;
  c.coda_dei_segnali = [r](chiamate::SegnaleInUscita s) {
    r->scrivi(fmt::format("segnale {}", chiamata::nome_del_segnale(s.segnale.tipo)));
  };
  c.coda_del_gruppo = [r](chiamate::SegnaleDelGruppoInUscita s) {
    if (const auto* m = std::get_if<chiamata::effetto_maglia::SegnaleAlMembro>(&s)) {
      r->scrivi(fmt::format("gruppo {} {}", m->membro, chiamata::nome_del_segnale(m->tipo)));
    } else {
      // The notice's kind is printed as its number, so renumbering the enum changes these lines.
      r->scrivi(fmt::format("gruppo tutti avviso-{}", static_cast<int>(std::get<chiamata::effetto_maglia::AvvisoAlGruppo>(s).tipo)));
    }
  };
  c.canale_della_finestra = [r](std::vector<chiamata::AzioneMedia> azioni) {
    // A batch is one line with its actions in order, as "finestra presenta audio"; an empty batch
    // leaves the bare word.
    std::string riga = "finestra";
    for (const auto& a : azioni) riga += " " + a.cosa;
    r->scrivi(riga);
  };
  c.tieni_sveglio = [r](bool sveglio) { r->scrivi(fmt::format("sveglio {}", sveglio)); };
  c.emetti_vista = [r](const chiamata::CallView& v) { r->scrivi("vista " + v.fase); };
  c.log_line = [r](std::string riga) { r->scrivi("log " + riga); };
  c.dispositivi = [r]() -> std::optional<DispositiviAttivi> {
    r->scrivi("dispositivi");
    return DispositiviAttivi{true, 0};
  };
  c.dimentica_proposta = [r] { r->scrivi("dimentica-proposta"); };
  c.rinfresca_server_ice = [r] { r->scrivi("rinfresca-ice"); };
  c.server_ice_per_chiamata = [r](std::uint64_t, std::function<void(std::optional<chiamata::ServerIceNoti>)> f) {
    r->scrivi("chiedi-ice");
    // Answers on the caller's thread before the request returns, ignoring the cap.
    f(std::nullopt);
  };
  return c;
}

ChiamateDiProva::ChiamateDiProva()
    : desktop(std::make_shared<chiamate::AmbienteDesktop>()), server_ice(std::make_shared<chiamate::DepositoServerIce>()) {
  desktop->collegamenti = recorded_ties(ricordi);
  // Each fetch fails at once, so the cache stores nothing through it.
  server_ice->legami.prendi = [] { return std::optional<chiamate::ConfigurazioneIce>(); };
  server_ice->legami.ora_s = [ora = ora_s] { return ora->load(); };
  server_ice->legami.dormi = [s = sveglie](esecuzione::Durata) { s->dormi(); };
  server_ice->legami.log_line = [r = ricordi](std::string riga) { r->scrivi("log " + riga); };
  server_ice->legami.annuncia = [](chiamata::ServerIceNoti) {};
  server_ice->legami.chiamata_in_corso = [] { return false; };
  // Like the timers, the core answers who may take part only once the test is over.
  desktop->collegamenti.autorizzazione = [r = ricordi, s = sveglie](const std::string& group_id) {
    r->scrivi("autorizzazione " + group_id);
    s->dormi();
    return std::optional<chiamata::RispostaDiAutorizzazione>();
  };
  desktop->riferimento = riferimento;
  const auto dormi = [s = sveglie](esecuzione::Durata) { s->dormi(); };
  auto cella = chiamate::CellaDellaChiamata::create(chiamate::host_of_the_call(desktop), dormi);
  auto maglia = chiamate::CellaDellaMaglia::create(chiamate::host_of_the_mesh(desktop), dormi);
  {
    // Filled while the local pointers are still valid: the call below moves them away.
    std::lock_guard l(riferimento->lock);
    riferimento->cella = cella;
    riferimento->maglia = maglia;
  }
  chiamate = std::make_shared<Chiamate>(build_chiamate(std::move(cella), std::move(maglia), server_ice,
                                                       std::make_shared<chiamate::FinestraCorrente>()));
}

// Opens the latch before the members are destroyed, but joins no thread.
ChiamateDiProva::~ChiamateDiProva() { sveglie->lascia(); }

}  // namespace qv::desktop::test
