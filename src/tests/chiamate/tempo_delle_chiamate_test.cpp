// The calls' time on the program's clock, through the one-to-one cell on the desktop host and
// its timer threads: a jump of the wall clock moves neither a ring's deadline nor a call's
// length, and a move of the program's clock brings the deadline without real waiting.

#include "chiamate/tempo_delle_chiamate.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "chiamate/cella.hpp"
#include "chiamate/desktop_di_prova.hpp"
#include "lib/orologio_spostabile.hpp"

namespace qv::desktop::test {
namespace {

using namespace std::chrono_literals;
namespace ev = chiamata::evento;

// The program's clock as a test holds it: moved forward with `sposta`, its wall time made to
// jump with `salta` while its monotonic time runs on, and each wait's instant told as the wait
// begins, so that the test moves the clock only once the wait has fixed its end.
class OrologioDelProgramma final : public esecuzione::Orologio {
 public:
  esecuzione::Istante adesso() const override { return spostabile_.adesso(); }
  std::uint64_t unix_ms() const override {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(spostabile_.unix_ms()) + salto_ms_.load());
  }
  boost::asio::awaitable<void> fino_a(esecuzione::Istante quando) override {
    {
      std::lock_guard l(m_);
      attese_.push_back(quando);
    }
    cv_.notify_all();
    return spostabile_.fino_a(quando);
  }

  void salta(std::chrono::milliseconds salto) { salto_ms_ += salto.count(); }
  void sposta(esecuzione::Durata avanti) { spostabile_.sposta(avanti); }
  // Whether a wait has begun whose end is that instant or later.
  bool aspetta_attesa_fino_ad_almeno(esecuzione::Istante quando) {
    std::unique_lock l(m_);
    return cv_.wait_for(l, 60s, [&] { return std::ranges::any_of(attese_, [&](auto a) { return a >= quando; }); });
  }

 private:
  OrologioSpostabile spostabile_{esecuzione::orologio_di_sistema()};
  std::atomic<std::int64_t> salto_ms_{0};
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<esecuzione::Istante> attese_;  // under m_
};

// The connect time of each view the window was given, the last one first to hand.
struct Viste {
  std::mutex m;
  std::optional<std::uint64_t> ultima_connessa_ms;  // under m

  void metti(std::optional<std::uint64_t> connessa_ms) {
    std::lock_guard l(m);
    ultima_connessa_ms = connessa_ms;
  }
  std::optional<std::uint64_t> ultima() {
    std::lock_guard l(m);
    return ultima_connessa_ms;
  }
};

// A one-to-one cell on the desktop host, its time and timers on the program's clock.
struct Banco {
  std::shared_ptr<OrologioDelProgramma> orologio = std::make_shared<OrologioDelProgramma>();
  std::shared_ptr<Ricordi> ricordi = std::make_shared<Ricordi>();
  std::shared_ptr<Viste> viste = std::make_shared<Viste>();
  std::shared_ptr<chiamate::CellaDellaChiamata> cella;
  // The connection the call last had built, for the window's reports of it.
  std::shared_ptr<std::atomic<std::uint64_t>> costruita = std::make_shared<std::atomic<std::uint64_t>>(0);

  Banco() {
    auto desktop = std::make_shared<chiamate::AmbienteDesktop>();
    desktop->collegamenti = recorded_ties(ricordi);
    desktop->collegamenti.canale_della_finestra = [c = costruita, registra = desktop->collegamenti.canale_della_finestra](
                                                      std::vector<chiamata::AzioneMedia> azioni) {
      for (const auto& a : azioni) {
        if (a.cosa == "costruisci" && a.conn) *c = *a.conn;
      }
      registra(std::move(azioni));
    };
    desktop->collegamenti.ora_unix_ms = chiamate::unix_ms_of_the_calls(orologio);
    desktop->collegamenti.ora_di_parete_ms = [o = orologio] { return o->unix_ms(); };
    desktop->collegamenti.emetti_vista = [v = viste](const chiamata::CallView& vista) { v->metti(vista.connessa_ms); };
    cella = chiamate::CellaDellaChiamata::create(chiamate::host_of_the_call(desktop),
                                                 chiamate::sleep_of_the_calls(orologio));
  }
  // The timers still waiting go, into a cell that is gone.
  ~Banco() {
    cella.reset();
    orologio->sposta(24h);
  }

  bool ha_scritto(const std::string& riga) {
    const auto righe = ricordi->copia();
    return std::ranges::find(righe, riga) != righe.end();
  }
};

std::string riga_dell_esito(chiamata::EsitoChiamata esito, std::uint32_t secondi) {
  return "log " + chiamate::outcome_log_line(esito, secondi);
}

const ev::Chiama kChiamataAdAnna{"C-1", "anna#1234", "chiave-anna", true, false, false};

TEST(TempoDelleChiamate, ARingEndsAtItsDeadlineOnTheProgramsClockWhereverTheWallClockJumps) {
  struct Caso {
    const char* nome;
    chiamata::EventoDellaChiamata inizio;
    std::chrono::hours salto;
    chiamata::EsitoChiamata esito;
  };
  const ev::SegnaleDelPari da_anna{"anna#1234", "C-1", chiamata::SegnaleChiamata::Proposta, offerta_di_prova(true), "",
                                   "chiave-anna", true, false};
  for (const auto& c : std::vector<Caso>{{"in arrivo", da_anna, -1h, chiamata::EsitoChiamata::Persa},
                                         {"in uscita", kChiamataAdAnna, -1h, chiamata::EsitoChiamata::SenzaRisposta},
                                         {"in uscita", kChiamataAdAnna, 1h, chiamata::EsitoChiamata::SenzaRisposta}}) {
    SCOPED_TRACE(fmt::format("{} {}h", c.nome, c.salto.count()));
    Banco b;
    const auto squilla_da = b.orologio->adesso();
    chiamate::step_one_to_one_call(*b.cella, c.inizio);
    ASSERT_TRUE(chiamate::call_in_progress(*b.cella));
    ASSERT_TRUE(b.orologio->aspetta_attesa_fino_ad_almeno(squilla_da + 60s));
    b.orologio->salta(c.salto);
    b.orologio->sposta(60s);
    EXPECT_TRUE(b.ricordi->aspetta(riga_dell_esito(c.esito, 0)));
    EXPECT_FALSE(chiamate::call_in_progress(*b.cella));
  }
}

TEST(TempoDelleChiamate, ACallLastsWhatTheProgramsClockSaysWhereverTheWallClockJumps) {
  for (const auto salto : {-1h, 1h}) {
    SCOPED_TRACE(fmt::format("{}h", salto.count()));
    Banco b;
    chiamate::step_one_to_one_call(*b.cella, kChiamataAdAnna);
    chiamate::step_one_to_one_call(
        *b.cella, ev::SegnaleDelPari{"anna#1234", "C-1", chiamata::SegnaleChiamata::Accettata, "", "", "chiave-anna", true, false});
    b.orologio->salta(salto);
    b.orologio->sposta(20s);
    // Only a call that connected has a length; its connection is built once the wait for the
    // relays is over.
    ASSERT_TRUE(b.ricordi->aspetta("finestra costruisci motore-audio microfono offri"));
    ASSERT_NE(*b.costruita, 0u);
    chiamate::step_one_to_one_call(*b.cella, ev::StatoIce{*b.costruita, chiamata::StatoIceDellaFinestra::Connessa});
    chiamate::step_one_to_one_call(*b.cella, ev::Riattacca{});
    EXPECT_TRUE(b.ha_scritto(riga_dell_esito(chiamata::EsitoChiamata::Durata, 20)))
        << fmt::format("{}", fmt::join(b.ricordi->copia(), "\n"));
  }
}

// A suspend leaves the monotonic time where it was while the wall clock moves on: the window,
// which counts a call's length from its wall clock, is given the connect time on that clock, by
// the one-to-one host and the group's alike.
TEST(TempoDelleChiamate, TheWindowIsGivenTheConnectTimeOnItsWallClockAfterASuspend) {
  for (const bool di_gruppo : {false, true}) {
    SCOPED_TRACE(di_gruppo ? "gruppo" : "uno a uno");
    Banco b;
    auto desktop = std::make_shared<chiamate::AmbienteDesktop>();
    desktop->collegamenti = recorded_ties(b.ricordi);
    desktop->collegamenti.ora_unix_ms = chiamate::unix_ms_of_the_calls(b.orologio);
    desktop->collegamenti.ora_di_parete_ms = [o = b.orologio] { return o->unix_ms(); };
    desktop->collegamenti.emetti_vista = [v = b.viste](const chiamata::CallView& vista) { v->metti(vista.connessa_ms); };
    b.orologio->sposta(30s);
    chiamata::CallView vista;
    vista.fase = "attiva";
    vista.connessa_ms = desktop->collegamenti.ora_unix_ms() - 5'000;
    b.orologio->salta(8h);
    if (di_gruppo) {
      chiamate::host_of_the_mesh(desktop)->emit_view(vista);
    } else {
      chiamate::host_of_the_call(desktop)->emit_view(vista);
    }
    const auto connessa = b.viste->ultima();
    ASSERT_TRUE(connessa.has_value());
    const auto parete = b.orologio->unix_ms();
    ASSERT_LE(*connessa, parete);
    EXPECT_NEAR(static_cast<double>(parete - *connessa), 5'000.0, 1'000.0)
        << "the window would count the call from " << (parete - *connessa) / 1000 << " s ago";
  }
}

}  // namespace
}  // namespace qv::desktop::test
