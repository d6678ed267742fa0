
/*
 * Checks the estimate of how far the local clock runs ahead of the server's, kept as a window of
 * samples. The first two tests feed window_after_sample directly; the last goes through an engine
 * and its clock_sampling flag.
 */
#include <gtest/gtest.h>

#include "chiavi/orologio.hpp"
#include "prova_client.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client {
namespace {

using store::FinestraDelloScarto;
constexpr std::uint64_t kInizio = 1'700'000'000'000;
constexpr std::uint64_t kOraMs = 3'600'000;

// Each sample as (local − server, minutes after the window's start); the window after all.
struct CasoDellOrologio {
  std::string nome;
  std::vector<std::pair<std::int64_t, std::uint64_t>> campioni;
  // In order: the window's start, its lowest offset, the lowest of the window before, and a sharp
  // drop that waits for a second sample.
  FinestraDelloScarto attesa;
  std::int64_t scarto;
};

TEST(FinestraDelloScarto, CampioniSuUnOrologioVirtuale) {
  // A drop of more than 60'000 ms waits: from 8'000 to -60'000 is 68'000, while to -52'000 is
  // exactly 60'000 and is taken at once. After 90 minutes a new window opens with 12'000, but the
  // old 8'000 still gives the offset; after two hours it is forgotten.
  const std::vector<CasoDellOrologio> casi = {
      {"il minimo della finestra", {{10'000, 0}, {8'000, 1}, {9'000, 2}}, {kInizio, 8'000, {}, {}}, 8'000},
      {"un giorno esatto si prende", {{86'400'000, 0}}, {kInizio, 86'400'000, {}, {}}, 86'400'000},
      {"un giorno e un ms no", {{5'000, 0}, {86'400'001, 1}, {-86'400'001, 2}}, {kInizio, 5'000, {}, {}}, 5'000},
      {"meno un giorno si prende", {{-86'400'000, 0}}, {kInizio, -86'400'000, {}, {}}, -86'400'000},
      {"caduta brusca in attesa", {{8'000, 0}, {-60'000, 1}}, {kInizio, 8'000, {}, -60'000}, 8'000},
      {"caduta confermata dal secondo campione", {{8'000, 0}, {-60'000, 1}, {-55'000, 2}},
       {kInizio, -55'000, {}, {}}, -55'000},
      {"sessanta secondi esatti non sono una caduta", {{8'000, 0}, {-52'000, 1}}, {kInizio, -52'000, {}, {}}, -52'000},
      {"dopo 90 minuti la finestra si rinnova", {{8'000, 0}, {12'000, 90}},
       {kInizio + 90 * 60'000, 12'000, 8'000, {}}, 8'000},
      {"dopo due ore si riparte", {{8'000, 0}, {12'000, 120}}, {kInizio + 2 * kOraMs, 12'000, {}, {}}, 12'000},
  };
  for (const auto& c : casi) {
    std::optional<FinestraDelloScarto> f;
    for (const auto& [s, minuti] : c.campioni) {
      const std::uint64_t locale = kInizio + minuti * 60'000;
      // Rebuilds the server time from the offset: with 8'000 at minute 1, local is kInizio +
      // 60'000 and the server kInizio + 52'000.
      f = window_after_sample(f, static_cast<std::uint64_t>(static_cast<std::int64_t>(locale) - s), locale);
    }
    ASSERT_TRUE(f) << c.nome;
    EXPECT_EQ(*f, c.attesa) << c.nome;
    EXPECT_EQ(offset_of(f), c.scarto) << c.nome;
  }
}

TEST(FinestraDelloScarto, UnOrologioTornatoIndietroRifaLaFinestra) {
  const FinestraDelloScarto f{kInizio, 8'000, 7'000, -90'000};
  // Local time is 1 ms before the window's start, so nothing of f is kept, not even the waiting
  // drop. The new offset is -1 + 20'000 = 19'999.
  EXPECT_EQ(window_after_sample(f, kInizio - 20'000, kInizio - 1), (FinestraDelloScarto{kInizio - 1, 19'999, {}, {}}));
}

TEST(ScartoDellOrologio, SoloDopoLaCodaEConservato) {
  test::TemporaryFolder cartella;
  auto orologio = std::make_shared<test::OrologioDiProva>();
  ClientServices servizi;
  servizi.orologio = orologio;
  auto client = test::apri(test::config_di_prova(), std::move(servizi));
  Engine& engine = test_engine(client);
  EXPECT_EQ(clock_offset(engine), 0);
  take_clock_sample(engine, kInizio, kInizio + 5'000);
  EXPECT_EQ(clock_offset(engine), 0) << "la coda non e ancora finita";
  // From here samples count. The later 7'000 does not raise the offset, since the window keeps its
  // minimum of 5'000.
  engine.clock_sampling = true;
  take_clock_sample(engine, kInizio, kInizio + 5'000);
  take_clock_sample(engine, kInizio, kInizio + 7'000);
  EXPECT_EQ(clock_offset(engine), 5'000);
}

}  // namespace
}  // namespace qv::client
