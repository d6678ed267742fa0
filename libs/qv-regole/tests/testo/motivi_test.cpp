/*
 * Checks the table of reason codes and the sentence built from a code, its details and an optional
 * person's name. The table is tested for duplicates first, then the sentences, then the sets that
 * decide logging and naming.
 */
#include <gtest/gtest.h>

#include <set>

#include "qv/regole/testo/motivi.hpp"

namespace qv::regole {
namespace {

using Strings = std::vector<std::string>;

TEST(ReasonCodes, TableHoldsEachCodeOnce) {
  std::set<std::string_view> codes;
  // insert reports false in second when the code is already in the set, so a repeated row fails
  // and prints its code.
  for (const auto& row : CODICI_DI_ERRORE) EXPECT_TRUE(codes.insert(row.codice).second) << row.codice;
  EXPECT_EQ(CODICI_DI_ERRORE.front().codice, "rete");
  EXPECT_EQ(CODICI_DI_ERRORE.back().codice, "foto_troppi_cambi");
}

TEST(SentenceOfReason, PiecesLogAndAlarm) {
  struct Case {
    std::string code;
    Strings details;
    std::optional<std::string> chi;
    std::optional<ReasonSentence> expected;
  };
  // The number of pieces depends on the code, not on the details: server blanks both of its
  // details, non_connesso drops its one, and vista_divisa_storie_diverse turns two into three. A
  // blank name counts as none, so the placeholder shows the fallback word and six characters of
  // its tag.
  const std::vector<Case> cases = {
      {"sconosciutissimo", {}, std::nullopt, std::nullopt},
      {"RETE", {}, std::nullopt, std::nullopt},
      {"server", {"503", "timeout"}, std::nullopt, ReasonSentence{{"", ""}, true, false}},
      {"vista_divisa_storie_diverse", {"a", "b"}, std::nullopt, ReasonSentence{{"a", "b", ""}, false, true}},
      {"non_connesso", {"x"}, std::nullopt, ReasonSentence{{}, false, false}},
      {"consegna_parziale", {"2", "extra"}, std::nullopt, ReasonSentence{{"2"}, false, false}},
      {"bloccato", {"sconosciuto.a1b2c3d4"}, std::nullopt, ReasonSentence{{"qualcuno \u00b7 a1b2c3"}, false, false}},
      {"bloccato", {"sconosciuto.a1b2c3d4"}, " \t", ReasonSentence{{"qualcuno \u00b7 a1b2c3"}, false, false}},
      {"bloccato", {"sconosciuto.a1b2c3d4"}, "Anna", ReasonSentence{{"Anna"}, false, false}},
      {"pausa_sua", {"realm:PUBLIC/aci:1"}, std::nullopt, ReasonSentence{{"qualcuno"}, false, false}},
      {"pausa_sua", {"mario.rossi"}, std::nullopt, ReasonSentence{{"mario.rossi"}, false, false}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sentence_of_reason(c.code, c.details, c.chi, "qualcuno"), c.expected) << c.code;
}

TEST(ReasonCodes, Sets) {
  EXPECT_TRUE(goes_to_log("registro_ripartito"));
  EXPECT_FALSE(goes_to_log("bloccato"));
  EXPECT_TRUE(names_a_person("richiesta_da_accettare"));
  EXPECT_FALSE(names_a_person("rete"));
  // The placeholder stays as it is because rete does not name a person.
  EXPECT_EQ(reason_details("rete", {"sconosciuto.abcdef"}, std::nullopt, "?"), Strings{"sconosciuto.abcdef"});
}

}  // namespace
}  // namespace qv::regole
