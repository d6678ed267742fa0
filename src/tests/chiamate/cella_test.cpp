// The one-to-one call cell on a recording host: effects carried out in the reducer's order with
// the actions batched between host effects, the timers through an injected sleep, late answers
// for a cell that is gone, the locked readers, and the outcome's log line.

#include "chiamate/cella.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "qv/chiamata/riduttore/passo.hpp"

namespace qv::desktop::test {
namespace {

using namespace std::chrono_literals;
namespace ev = chiamata::evento;
namespace ef = chiamata::effetto;

// Upper bound of a wait, not a pause: the waits below end as soon as their condition holds, so
// only a failing run takes this long.
constexpr auto kAttesa = 60s;
// The host's clock and the tests' direct calls to the reducer both start from this hour, so the
// two sides compute their effects for the same instant.
constexpr std::uint64_t kOra = 1'700'000'000'000;

// What the host was asked, in order, as short lines; shared with the test, which outlives the cell.
struct Registro {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> righe;  // under m
  std::uint64_t ora = kOra;        // under m

  // Lines can come from the test's own thread or from a timer's, hence the lock; the notify wakes
  // a test blocked in aspetta.
  void scrivi(std::string riga) {
    std::lock_guard l(m);
    righe.push_back(std::move(riga));
    cv.notify_all();
  }
  // Takes the lines and leaves the list empty, so the next call shows only what was recorded in
  // between.
  std::vector<std::string> prendi() {
    std::lock_guard l(m);
    return std::exchange(righe, {});
  }
  // Looks through the whole list and removes nothing, so a line that arrived before the wait began
  // is found too. Gives false if the line is still absent at the deadline.
  bool aspetta(std::string_view riga) {
    std::unique_lock l(m);
    return cv.wait_for(l, kAttesa, [&] { return std::find(righe.begin(), righe.end(), riga) != righe.end(); });
  }
};

// Used both by the host and by attese, so recorded and expected batches are spelled alike: two
// actions a and b give "azioni a b".
std::string azioni_in_riga(const std::vector<chiamata::AzioneMedia>& azioni) {
  std::string riga = "azioni";
  for (const auto& a : azioni) riga += " " + a.cosa;
  return riga;
}

class Ospite final : public chiamate::AmbienteDellaChiamata {
 public:
  explicit Ospite(std::shared_ptr<Registro> r) : r_(std::move(r)) {}
  // Read under the lock because the timer test moves the hour while other threads may be asking
  // for it.
  std::uint64_t now_unix_ms() override {
    std::lock_guard l(r_->m);
    return r_->ora;
  }
  void send_signal(chiamate::SegnaleInUscita s) override {
    r_->scrivi(fmt::format("segnale {}{}", chiamata::nome_del_segnale(s.segnale.tipo), s.ricevuta ? " con-ricevuta" : ""));
  }
  void deliver_actions(std::vector<chiamata::AzioneMedia> azioni) override {
    // An empty batch must not reach the host: with nothing gathered, the cell makes no call at
    // all.
    EXPECT_FALSE(azioni.empty());
    r_->scrivi(azioni_in_riga(azioni));
  }
  void emit_view(chiamata::CallView v) override { r_->scrivi("vista " + v.fase); }
  void log_line(std::string riga) override { r_->scrivi("log " + riga); }
  void file_call(std::string chiave_invio, protocol::FineChiamata fine) override {
    // A missing duration is written as 0, so in this line it looks the same as a call of zero
    // seconds.
    r_->scrivi(fmt::format("registro {} {} {}", chiave_invio, static_cast<int>(fine.come), fine.durata_s.value_or(0)));
  }
  // This request and the two for the ICE servers are recorded and left unanswered, so no reply
  // steps the cell behind the test's back.
  void start_devices_query(std::weak_ptr<chiamate::CellaDellaChiamata>) override { r_->scrivi("dispositivi"); }
  void refresh_ice(std::weak_ptr<chiamate::CellaDellaChiamata>) override { r_->scrivi("rinfresca-ice"); }
  void ask_ice_servers(std::weak_ptr<chiamate::CellaDellaChiamata>, std::uint64_t, std::uint64_t) override {
    r_->scrivi("chiedi-ice");
  }
  void outcome_line(std::string_view, chiamata::EsitoChiamata esito, std::uint32_t secondi) override {
    r_->scrivi(chiamate::outcome_log_line(esito, secondi));
  }
  void forget_proposal() override { r_->scrivi("dimentica-proposta"); }

 private:
  std::shared_ptr<Registro> r_;
};

// The timers' sleep: each asks for its delay and waits until the test lets them all go.
struct SveglieDellaCella {
  std::mutex m;
  std::condition_variable cv;
  std::vector<esecuzione::Durata> chieste;  // under m
  bool via = false;                         // under m

  // The delay is recorded before blocking, so a test can see that a timer was armed while it is
  // still held. Once via is set, later sleeps return at once, whatever their delay.
  void dormi(esecuzione::Durata d) {
    std::unique_lock l(m);
    chieste.push_back(d);
    cv.notify_all();
    cv.wait(l, [&] { return via; });
  }
  // Timer threads ask in any order.
  bool aspetta_chiesta(esecuzione::Durata d) {
    std::unique_lock l(m);
    return cv.wait_for(l, kAttesa, [&] { return std::find(chieste.begin(), chieste.end(), d) != chieste.end(); });
  }
  // There is no way back: via stays true, and all the timers run out together, not in order of
  // their delays.
  void lascia() {
    std::lock_guard l(m);
    via = true;
    cv.notify_all();
  }
};

struct CellaDiProva : ::testing::Test {
  std::shared_ptr<Registro> registro = std::make_shared<Registro>();
  std::shared_ptr<SveglieDellaCella> sveglie = std::make_shared<SveglieDellaCella>();
  // The sleep holds its own shared pointer to the alarms, so a timer thread still inside dormi
  // keeps the mutex and the condition alive after the fixture has gone.
  std::shared_ptr<chiamate::CellaDellaChiamata> cella = chiamate::CellaDellaChiamata::create(
      std::make_unique<Ospite>(registro), [s = sveglie](esecuzione::Durata d) { s->dormi(d); });

  // dormi waits without a deadline, so a timer still held when a test ends would block its thread
  // for good. The body of the destructor runs before the members are destroyed, so the sleepers
  // are let go first.
  ~CellaDiProva() override { sveglie->lascia(); }

  static ev::Chiama chiamata_ad_anna() { return {"C-1", "anna#1234", "chiave-anna", true, false, false}; }
};

// What the host should see for these effects: actions gathered until a host effect, which
// first delivers them; the rest after the last effect.
std::vector<std::string> attese(const std::vector<chiamata::EffettoDellaChiamata>& effetti) {
  std::vector<std::string> righe;
  std::vector<chiamata::AzioneMedia> lotto;
  // The exchange empties the batch as it is written, and an empty batch writes no line. Effects
  // action a, action b, signal, action c therefore give three lines: "azioni a b", the signal,
  // "azioni c".
  const auto consegna = [&] {
    if (!lotto.empty()) righe.push_back(azioni_in_riga(std::exchange(lotto, {})));
  };
  for (const auto& e : effetti) {
    if (auto a = chiamata::azione_media_da_effetto(e)) {
      lotto.push_back(*a);
      continue;
    }
    consegna();
    // An effect whose type has no branch below adds no line of its own, yet the actions gathered
    // before it have already been delivered. A new effect that the host records needs a branch
    // here, or the lists stop matching.
    std::visit(
        [&](const auto& x) {
          using E = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<E, ef::Segnale>) {
            righe.push_back(fmt::format("segnale {}", chiamata::nome_del_segnale(x.tipo)));
          }
          if constexpr (std::is_same_v<E, ef::SegnaleConRicevuta>) {
            righe.push_back(fmt::format("segnale {} con-ricevuta", chiamata::nome_del_segnale(x.segnale.tipo)));
          }
          if constexpr (std::is_same_v<E, ef::EsitoDellaChiamata>) {
            righe.push_back(chiamate::outcome_log_line(x.esito, x.secondi));
          }
          if constexpr (std::is_same_v<E, ef::EsitoFallito>) {
            // This effect is expected as the failed outcome with zero seconds, the same line that
            // an explicit failed outcome would give.
            righe.push_back(chiamate::outcome_log_line(chiamata::EsitoChiamata::Fallita, 0));
          }
          if constexpr (std::is_same_v<E, ef::DimenticaProposta>) righe.push_back("dimentica-proposta");
          // The host puts "log " before what it is given, so the cell itself must add the word
          // "chiamata" to the reducer's text.
          if constexpr (std::is_same_v<E, ef::Traccia>) righe.push_back("log chiamata " + x.testo);
          if constexpr (std::is_same_v<E, ef::ChiediAltriDispositivi>) righe.push_back("dispositivi");
          if constexpr (std::is_same_v<E, ef::RinfrescaServerIce>) righe.push_back("rinfresca-ice");
          if constexpr (std::is_same_v<E, ef::ChiediServerIce>) righe.push_back("chiedi-ice");
          if constexpr (std::is_same_v<E, ef::VistaCambiata>) {
            righe.push_back("vista " + chiamata::vista_per_la_finestra(x.vista).fase);
          }
        },
        e);
  }
  consegna();
  return righe;
}

TEST_F(CellaDiProva, ACallPlacedCarriesOutTheEffectsInOrderWithTheActionsBeforeEachHostEffect) {
  EXPECT_FALSE(chiamate::call_in_progress(*cella));
  EXPECT_EQ(chiamate::call_peer_of(*cella), std::nullopt);
  // The reducer is run directly from an empty state with the same event and hour as the cell, so
  // the expected list follows the reducer and needs no change when its effects do.
  const auto dal_riduttore = chiamata::passo({}, chiamata_ad_anna(), kOra);
  chiamate::step_one_to_one_call(*cella, chiamata_ad_anna());
  const auto righe = registro->prendi();
  EXPECT_EQ(righe, attese(dal_riduttore.effetti));
  ASSERT_FALSE(righe.empty());
  EXPECT_EQ(righe.back(), "vista " + chiamate::call_view_for_ui(*cella).fase);
  EXPECT_TRUE(chiamate::call_in_progress(*cella));
  EXPECT_EQ(chiamate::call_peer_of(*cella), std::optional<std::string>("anna#1234"));
}

TEST_F(CellaDiProva, ABusyCellTurnsASecondCallAwayWithItsTraceOnly) {
  chiamate::step_one_to_one_call(*cella, chiamata_ad_anna());
  // Throws away the lines of the first call, so front() below is the first line the second call
  // caused.
  registro->prendi();
  chiamate::step_one_to_one_call(*cella, ev::Chiama{"C-2", "bruno", "chiave-bruno", true, false, false});
  const auto righe = registro->prendi();
  ASSERT_FALSE(righe.empty());
  EXPECT_EQ(righe.front(), "log chiamata chiama=rifiutata occupato");
  EXPECT_EQ(chiamate::call_peer_of(*cella), std::optional<std::string>("anna#1234"));
}

TEST_F(CellaDiProva, TheUnansweredCallsTimerEndsItThroughTheCell) {
  chiamate::step_one_to_one_call(*cella, chiamata_ad_anna());
  // The timer asks from its own thread, so the test waits until the 60-second sleep has been
  // requested before it touches the clock.
  ASSERT_TRUE(sveglie->aspetta_chiesta(std::chrono::milliseconds(60'000)));
  {
    std::lock_guard l(registro->m);
    // The clock moves before the sleepers are let go, so the step that the timer causes already
    // reads an hour 60 seconds later.
    registro->ora = kOra + 60'000;
  }
  sveglie->lascia();
  ASSERT_TRUE(registro->aspetta(chiamate::outcome_log_line(chiamata::EsitoChiamata::SenzaRisposta, 0)));
  // Filed too, for the peer whose conversation the call was in.
  ASSERT_TRUE(registro->aspetta("registro chiave-anna 0 0"));
  EXPECT_FALSE(chiamate::call_in_progress(*cella));
}

TEST_F(CellaDiProva, ALateAnswerForACellThatIsGoneIsDropped) {
  std::weak_ptr<chiamate::CellaDellaChiamata> debole = cella;
  chiamate::step_call_if_alive(debole, chiamata_ad_anna());
  EXPECT_TRUE(chiamate::call_in_progress(*cella));
  // Clears the lines of the live step, so the empty list at the end speaks only for the step sent
  // after the reset.
  registro->prendi();
  cella.reset();
  chiamate::step_call_if_alive(debole, ev::Riattacca{});
  EXPECT_TRUE(registro->prendi().empty());
}

TEST_F(CellaDiProva, WithoutATableAFlushDoesNothingAndWithOneTheCallsActionsPassThroughIt) {
  chiamate::call_flush_actions(*cella);
  EXPECT_TRUE(registro->prendi().empty());
  // With a table attached the host must see the same lines as without one, and the flush after the
  // step must find nothing left to deliver.
  cella->attach_table(std::make_shared<chiamate::TabellaDelleConnessioni>());
  chiamate::step_one_to_one_call(*cella, chiamata_ad_anna());
  EXPECT_EQ(registro->prendi(), attese(chiamata::passo({}, chiamata_ad_anna(), kOra).effetti));
  chiamate::call_flush_actions(*cella);
  EXPECT_TRUE(registro->prendi().empty());
}

TEST_F(CellaDiProva, AFailedCallWindowIsLoggedAndHangsTheCallUpOnceTheCellIsKnown) {
  auto riferimento = std::make_shared<chiamate::RiferimentoChiamata>();
  std::vector<std::string> righe;
  // The callback is made while the reference is still empty. The first failure is therefore only
  // logged and the call goes on; once the cell is filled in, the second is logged and also ends
  // the call.
  const auto guasto = chiamate::hang_up_on_window_failure(riferimento, [&](std::string r) { righe.push_back(r); });
  chiamate::step_one_to_one_call(*cella, chiamata_ad_anna());
  guasto("chiamata finestra=non-mostrata");
  EXPECT_TRUE(chiamate::call_in_progress(*cella));
  {
    // The reference is shared with the callback, so its cell is set under its lock.
    std::lock_guard l(riferimento->lock);
    riferimento->cella = cella;
  }
  guasto("chiamata finestra=non-costruita");
  EXPECT_FALSE(chiamate::call_in_progress(*cella));
  EXPECT_EQ(righe, (std::vector<std::string>{"chiamata finestra=non-mostrata", "chiamata finestra=non-costruita"}));
}

TEST(VisteDaMostrare, AFreeViewIsHeldBackWhileTheOtherKindOfCallIsShown) {
  // One state runs through all the rows, so their order matters: each row starts from the flags
  // the one before it left.
  chiamate::Occupato occupato;
  chiamata::CallView libera;
  chiamata::CallView in_corso;
  in_corso.fase = "in-arrivo";
  struct Passo {
    bool di_gruppo;
    const chiamata::CallView* vista;
    bool mostrata;
    bool uno_a_uno_in_corso;
    bool gruppo_in_corso;
  };
  // Row three holds back the free one-to-one view because row two left the group call in progress.
  // Row five holds back the group's free view because row four started a one-to-one call. Row six
  // shows the free view, since by then neither is in progress.
  for (const auto& p : std::vector<Passo>{{false, &libera, true, false, false},
                                          {true, &in_corso, true, false, true},
                                          {false, &libera, false, false, true},
                                          {false, &in_corso, true, true, true},
                                          {true, &libera, false, true, false},
                                          {false, &libera, true, false, false}}) {
    EXPECT_EQ(chiamate::view_to_emit(occupato, *p.vista, p.di_gruppo), p.mostrata);
    // The flags follow the view even when it is held back: in row five nothing is shown, yet the
    // group flag falls to false.
    EXPECT_EQ(occupato.chiamata.load(), p.uno_a_uno_in_corso);
    EXPECT_EQ(occupato.gruppo.load(), p.gruppo_in_corso);
  }
}

TEST(RigaDellEsito, EachOutcomeHasItsWord) {
  using chiamata::EsitoChiamata;
  struct Caso {
    EsitoChiamata esito;
    std::uint32_t secondi;
    std::string riga;
  };
  // Only a duration prints its seconds, from 0 up to the largest 32-bit value; the 9 of the missed
  // call and the 3 of the failed one are dropped. A value outside the named outcomes, such as 7,
  // reads as missed.
  for (const auto& c : std::vector<Caso>{{EsitoChiamata::Persa, 9, "chiamata riga-da-scrivere=persa (W4)"},
                                         {EsitoChiamata::SenzaRisposta, 0, "chiamata riga-da-scrivere=senza-risposta (W4)"},
                                         {EsitoChiamata::Durata, 0, "chiamata riga-da-scrivere=durata-0s (W4)"},
                                         {EsitoChiamata::Durata, 4'294'967'295u,
                                          "chiamata riga-da-scrivere=durata-4294967295s (W4)"},
                                         {EsitoChiamata::Fallita, 3, "chiamata riga-da-scrivere=non-riuscita (W4)"},
                                         {static_cast<EsitoChiamata>(7), 0, "chiamata riga-da-scrivere=persa (W4)"}}) {
    SCOPED_TRACE(c.riga);
    EXPECT_EQ(chiamate::outcome_log_line(c.esito, c.secondi), c.riga);
  }
}

TEST(RecordDellaChiamata, EachOutcomeFilesAsItEndedOfTheCallTheStepBeganWith) {
  using chiamata::EsitoChiamata;
  using Come = protocol::FineChiamata::Come;
  chiamata::DatiDellaChiamata dati;
  dati.call_id = "C-1";
  dati.video = true;
  struct Caso {
    EsitoChiamata esito;
    std::uint32_t secondi;
    std::optional<Come> come;  // none: nothing is filed
    std::optional<std::uint32_t> durata_s;
  };
  // A missed call is filed as unanswered. Durations stop at 604,800 seconds: 604,800 is kept as it
  // is and 604,801 is filed as 604,800. The other outcomes carry no duration, even when seconds
  // are passed in, and Nessuna files nothing.
  for (const auto& c : std::vector<Caso>{{EsitoChiamata::Persa, 9, Come::SenzaRisposta, std::nullopt},
                                         {EsitoChiamata::SenzaRisposta, 0, Come::SenzaRisposta, std::nullopt},
                                         {EsitoChiamata::Durata, 0, Come::Parlata, 0u},
                                         {EsitoChiamata::Durata, 604'800, Come::Parlata, 604'800u},
                                         {EsitoChiamata::Durata, 604'801, Come::Parlata, 604'800u},
                                         {EsitoChiamata::Fallita, 3, Come::NonRiuscita, std::nullopt},
                                         {EsitoChiamata::Nessuna, 0, std::nullopt, std::nullopt}}) {
    SCOPED_TRACE(fmt::format("{} {}", static_cast<int>(c.esito), c.secondi));
    // Who placed the call must not change how it is filed; the flag is only copied into the
    // record.
    for (bool ho_chiamato : {false, true}) {
      const auto fine = chiamate::call_record_of(dati, ho_chiamato, c.esito, c.secondi);
      // Stops the test on a mismatch, so past the next line both the record and the expected
      // ending are known to hold a value and can be dereferenced.
      ASSERT_EQ(fine.has_value(), c.come.has_value());
      if (!fine) continue;
      EXPECT_EQ(*fine, (protocol::FineChiamata{"C-1", *c.come, c.durata_s, true, ho_chiamato}));
    }
  }
  // A call without an id, as a step that found no call, files nothing.
  EXPECT_FALSE(chiamate::call_record_of({}, true, EsitoChiamata::Durata, 5));
}

}  // namespace
}  // namespace qv::desktop::test
