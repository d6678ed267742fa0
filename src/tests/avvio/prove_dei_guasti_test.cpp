// The lines of the fault-trigger pipe: each command with its text or seconds, and what is none.
#include "avvio/prove_dei_guasti.hpp"

#include <gtest/gtest.h>

namespace qv::desktop {
namespace {

TEST(ProveDeiGuasti, EachLineReadsAsItsCommandOrAsNone) {
  const std::vector<std::pair<std::string, std::optional<ProvaDiGuasto>>> casi = {
      {"invariante messaggio piantato", InvarianteDaRompere{"messaggio piantato"}},
      {"eccezione  due spazi", EccezioneDaLanciare{" due spazi"}},
      {"orologio-avanti 21660", OrologioAvanti{21'660}},
      {"orologio-avanti 0", OrologioAvanti{0}},
      {"invariante", std::nullopt},
      {"invariante ", std::nullopt},
      {"panico adesso", std::nullopt},
      {"Invariante x", std::nullopt},
      {"orologio-avanti -5", std::nullopt},
      {"orologio-avanti 5s", std::nullopt},
      {"orologio-avanti 99999999999", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [riga, atteso] : casi) EXPECT_EQ(read_fault_trigger(riga), atteso) << riga;
}

}  // namespace
}  // namespace qv::desktop
