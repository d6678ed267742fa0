#include "qv/protocol/comune/testo_unicode.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace qv::protocol::detail {
namespace {

// The ASCII reading must answer as the full lower case of the whole text does.
TEST(TestoUnicode, LowerCaseContainmentAgreesWithTheFullLowerCase) {
  struct Caso {
    std::string_view testo, cercato;
    bool atteso;
  };
  const std::vector<Caso> casi = {
      {"Ci Vediamo DOMANI", "domani", true},
      {"Ci Vediamo DOMANI", "vediamo d", true},
      {"Ci Vediamo DOMANI", "Domani", false},
      {"domani", "domani alle", false},
      {"", "a", false},
      {"qualcosa", "", true},
      {"[Ok]@Z", "[ok]@z", true},
      // Texts beyond ASCII go through the full mapping.
      {"ÀNCORA ÉCCO", "àncora é", true},
      // A sigma at the end of a word lowers to the final form, and a dotted I to i and a dot.
      {"ΟΔΟΣ", "\u03bf\u03b4\u03bf\u03c3", false},
      {"ΟΔΟΣ", "\u03bf\u03b4\u03bf\u03c2", true},
      {"İstanbul", "i\u0307stanbul", true},
      // An ASCII text never holds a lowered query beyond ASCII.
      {"ancora", "àncora", false},
  };
  for (const auto& c : casi) {
    EXPECT_EQ(lower_full_contains(c.testo, c.cercato), c.atteso) << c.testo << " / " << c.cercato;
    EXPECT_EQ(lower_full_contains(c.testo, c.cercato), to_lower_full(c.testo).find(c.cercato) != std::string::npos)
        << c.testo << " / " << c.cercato;
  }
}

}  // namespace
}  // namespace qv::protocol::detail
