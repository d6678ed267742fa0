// The move mark of a new group: the declared number kept only from 2 to 1,024.
#include "gruppi/spostamento.hpp"

#include <gtest/gtest.h>

#include "prova_operazioni.hpp"
#include "gruppi/scheda_del_gruppo.hpp"

namespace qv::client::test {
namespace {

struct Spostamento : OperazioniDiGruppo {};

TEST_F(Spostamento, TheDeclaredNumberStandsOnlyWithinItsBounds) {
  const auto group_id = gruppo_nuovo();
  // Both limits belong to the range: 2 and 1024 are kept, 1 and 1025 are not. A number out of
  // range isn't an error; the group is still marked as moved, at time 77, with no number declared.
  const std::vector<std::pair<std::optional<std::uint32_t>, std::optional<std::uint32_t>>> casi = {
      {1, std::nullopt}, {2, 2}, {1024, 1024}, {1025, std::nullopt}, {std::nullopt, std::nullopt}};
  for (const auto& [dichiarati, atteso] : casi) {
    auto marked = gruppi::set_group_spostamento(engine(), group_id, dichiarati, 77);
    ASSERT_TRUE(marked);
    const auto stored = gruppi::load_group_info_locked(engine(), group_id)->spostamento;
    EXPECT_EQ(stored, (protocol::Spostamento{atteso, 77, false}));
    // The returned record must match the stored one, so a caller can use it without loading again.
    EXPECT_EQ(marked->spostamento, stored);
  }
  // An unknown group is refused even with a number within range.
  auto unknown = gruppi::set_group_spostamento(engine(), "abcd", 5, 1);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(error_text(unknown.error()), "errore di gruppo: gruppo sconosciuto");
}

}  // namespace
}  // namespace qv::client::test
