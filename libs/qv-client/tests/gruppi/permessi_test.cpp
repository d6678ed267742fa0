// The permissions told to a group in a message that carries nothing else.
#include "gruppi/permessi.hpp"

#include <gtest/gtest.h>

#include "prova_operazioni.hpp"
#include "gruppi/mls/corpo.hpp"

namespace qv::client::test {
namespace {

struct Permessi : OperazioniDiGruppo {};

TEST_F(Permessi, OnlyTheMapTravelsAndNoMapIsAnEmptyOne) {
  const auto group_id = gruppo_nuovo();
  entra_bruno(group_id, {0});
  using Mappa = std::map<std::string, std::string>;
  // The second case sends no map, and the reader must find a map that is present but empty, not a
  // missing one.
  for (const auto& [dato, atteso] : std::vector<std::pair<std::optional<Mappa>, Mappa>>{
           {Mappa{{"chiamate", "si"}}, Mappa{{"chiamate", "si"}}}, {std::nullopt, Mappa{}}}) {
    auto counts = s.corri(gruppi::send_group_permissions(engine(), group_id, dato));
    ASSERT_TRUE(counts) << error_text(counts.error());
    EXPECT_EQ(counts->sent, 1u);
    // The last payload is the one just sent. Bruno's first view opens it in each round, and the
    // empty text and recipients show that nothing travels beside the map.
    auto body = gruppi::mls::parse_group_body(*legge(0, consegne->payloads.back()));
    EXPECT_EQ(body->permessi, std::optional<Mappa>(atteso));
    EXPECT_TRUE(body->text.empty());
    EXPECT_TRUE(body->archive_recipients.empty());
  }
}

}  // namespace
}  // namespace qv::client::test
