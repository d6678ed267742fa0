// When the cycle of fault reports runs: planned from what the queue holds, dropped without
// consent; and the start of reporting with the program.
#include "lib/guasti.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "qv/client/guasti/coda.hpp"
#include "qv/esecuzione/orologio_virtuale.hpp"
#include "strumenti.hpp"

namespace qv::desktop {
namespace {

namespace guasti = client::guasti;
using namespace std::chrono_literals;
using esecuzione::Istante;

// What the porte answer, and how often the cycle ran.
struct GiroFinto {
  std::uint64_t ritardo_s = 70'000;
  bool acceso = true;
  bool avviso = false;
  bool stato_fallito = false;
  int giri = 0;

  PorteDelGiro porte() {
    return {
        [this]() -> std::expected<guasti::StatoDelGiro, std::string> {
          if (stato_fallito) return std::unexpected(std::string("stato dei guasti avvelenato"));
          return guasti::StatoDelGiro{0, ritardo_s};
        },
        [this]() -> std::expected<guasti::StatoDellInterruttore, std::string> {
          return guasti::StatoDellInterruttore{acceso, avviso};
        },
        [this]() -> std::expected<guasti::EsitoDellaPassata, std::string> {
          ++giri;
          return guasti::EsitoDellaPassata{"fatto"};
        },
    };
  }
};

// The loop's looks, every 600 s from `inizio`, until `fino` has passed.
int cycles_between(GiroFinto& finto, std::chrono::seconds fino, std::optional<Istante>* scadenza = nullptr) {
  const Istante inizio{};
  std::optional<Istante> s;
  for (auto t = 0s; t <= fino; t += 600s) s = report_cycle_step(s, inizio + t, finto.porte());
  if (scadenza) *scadenza = s;
  return finto.giri;
}

TEST(GiroDeiRapporti, TheDailyCycleRunsAtTheFirstLookPastItsDelay) {
  GiroFinto finto;
  std::optional<Istante> scadenza;
  EXPECT_EQ(cycles_between(finto, 69'600s, &scadenza), 0);
  EXPECT_EQ(scadenza, Istante{} + 70'000s);
  GiroFinto ancora;
  EXPECT_EQ(cycles_between(ancora, 70'200s), 1);
}

TEST(GiroDeiRapporti, WithoutConsentOrStateNothingIsPlanned) {
  for (auto guasta : {+[](GiroFinto& f) { f.acceso = false; }, +[](GiroFinto& f) { f.avviso = true; },
                      +[](GiroFinto& f) { f.stato_fallito = true; }}) {
    GiroFinto finto;
    auto s = report_cycle_step(std::nullopt, Istante{}, finto.porte());
    ASSERT_TRUE(s);
    guasta(finto);
    EXPECT_EQ(cycles_between(finto, 200'000s), 0);
    EXPECT_EQ(report_cycle_step(s, Istante{} + 1'000s, finto.porte()), std::nullopt);
  }
}

TEST(AvvioDeiGuasti, TheContextIsWrittenWithItsKeysInOrder) {
  EXPECT_EQ(fault_report_context_json(), R"({"app":"0.1.0","piattaforma":"windows"})");
}

// Its own process: the place of the reports is set once in it.
TEST(LuogoDeiGuasti, TheSetUpStartsReportingAndTheCommandsFindIt) {
  test::Cartella cartella;
  guasti::ImpiantoDeiGuasti impianto;
  impianto.spedizione.orologio = std::make_shared<esecuzione::OrologioVirtuale>();
  fault_reports_setup(cartella.path(), "https://127.0.0.1:1", impianto);
  const auto reports = cartella.path() / "guasti";
  EXPECT_TRUE(std::filesystem::is_directory(reports / guasti::kCoda));
  auto stato = guasti::fault_reports_status();
  ASSERT_TRUE(stato);
  EXPECT_TRUE(stato->acceso);
  EXPECT_TRUE(stato->avviso);
  ASSERT_TRUE(guasti::mark_fault_notice_seen());
  start_fault_reports_if_allowed();
  EXPECT_TRUE(guasti::reports_allowed(reports));
  // A second set-up keeps the first place.
  test::Cartella altra;
  fault_reports_setup(altra.path(), "https://127.0.0.1:2", impianto);
  EXPECT_TRUE(guasti::reports_allowed(reports));
  EXPECT_EQ(guasti::run_sending_pass()->esito, "chiave_segnaposto");
}

}  // namespace
}  // namespace qv::desktop
