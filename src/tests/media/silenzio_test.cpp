/*
 * Pins the exact spellings of the mute choices and the end time each one gives. Every text goes
 * through parse_silenzio_choice, and an accepted choice goes on to mute_end with a fixed clock in
 * milliseconds; near misses in case or spacing must give no choice.
 */
#include "media/silenzio.hpp"

#include <gtest/gtest.h>

namespace qv::desktop {
namespace {

TEST(Silenzio, OnlyTheFourChoicesByteForByteEachWithItsEnd) {
  constexpr std::uint64_t now = 1'700'000'000'000;
  struct Caso {
    std::string_view testo;
    std::optional<SceltaSilenzio> scelta;
    std::optional<std::uint64_t> fine;
  };
  for (const Caso& c : std::initializer_list<Caso>{
           {"off", SceltaSilenzio::Off, std::nullopt},
           {"8_ore", SceltaSilenzio::OttoOre, now + 28'800'000},
           {"1_settimana", SceltaSilenzio::UnaSettimana, now + 604'800'000},
           {"sempre", SceltaSilenzio::Sempre, now + 3'153'600'000'000},
           {"Off", std::nullopt, std::nullopt},
           {" off", std::nullopt, std::nullopt},
           {"8 ore", std::nullopt, std::nullopt},
           {"SEMPRE", std::nullopt, std::nullopt},
           {"", std::nullopt, std::nullopt},
       }) {
    const auto scelta = parse_silenzio_choice(c.testo);
    EXPECT_EQ(scelta, c.scelta) << c.testo;
    if (scelta) {
      EXPECT_EQ(mute_end(*scelta, now), c.fine) << c.testo;
    }
  }
  EXPECT_EQ(unknown_silenzio_text("8 ore"), "silenzio sconosciuto: 8 ore");
  // Five below the top, adding 3'153'600'000'000 would wrap round to a small number, an end
  // already past, so the sum has to stop at UINT64_MAX.
  EXPECT_EQ(mute_end(SceltaSilenzio::Sempre, UINT64_MAX - 5), UINT64_MAX);
}

}  // namespace
}  // namespace qv::desktop
