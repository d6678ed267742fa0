/*
 * A table of JSON texts checks which screen messages the reader accepts, and a second test pins
 * the exact text the writer produces. The accepted shapes are a capability (capace), a screen
 * state (su with seq, optionally an offer with neg) and an answer (risposta with neg). The last
 * check joins the two by reading back what was written.
 */
#include "qv/chiamata/schermo/messaggio_schermo.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qv::chiamata {
namespace {

struct CasoDiLettura {
  // The exact text handed to the reader; buono says only whether a message comes back, so the
  // table does not compare the values that were read.
  std::string testo;
  bool buono;
};

class LeggiMessaggioSchermo : public ::testing::TestWithParam<CasoDiLettura> {};

TEST_P(LeggiMessaggioSchermo, AcceptsOnlyTheThreeShapes) {
  EXPECT_EQ(leggi_messaggio_schermo(GetParam().testo).has_value(), GetParam().buono) << GetParam().testo;
}

// The enclosing object counts as a level too: 17 arrays make 18 levels and are accepted, 18 make
// 19 and are refused. The arrays sit in an unknown member, so the depth limit holds even for
// members the reader ignores.
std::string annidato(int livelli) {
  return R"({"v":1,"capace":true,"x":)" + std::string(livelli, '[') + std::string(livelli, ']') + "}";
}

// The result is exactly `byte` bytes long. The head comes without its closing brace; for 2048 with
// the 20-byte capability head, the x member opens with 6 bytes, 2020 letters follow and 2 bytes
// close it. The requested size must cover head, opening and closing, or the unsigned subtraction
// wraps around.
std::string con_riempitivo(std::size_t byte, std::string_view testa) {
  std::string testo = std::string(testa) + R"(,"x":")";
  testo += std::string(byte - testo.size() - 2, 'a') + "\"}";
  return testo;
}

// Cases come mostly in pairs on either side of a limit: seq up to 9007199254740991, which is 2^53
// - 1, and written in plain digits, so 1.0, 1e3 and 01 fail; a mid of 64 letters but not 65; 2048
// bytes for a capability and 19456 for an offer. A null member counts as absent and may be
// followed by a value, but not the other way round. An offer needs su true and text starting with
// v=0, and an answer may not be mixed with another shape.
INSTANTIATE_TEST_SUITE_P(
    Casi, LeggiMessaggioSchermo,
    ::testing::Values(
        CasoDiLettura{R"({"v":1,"capace":true})", true}, CasoDiLettura{R"({"v":1})", false},
        CasoDiLettura{R"({"v":2,"capace":true})", false}, CasoDiLettura{R"({"capace":true})", false},
        CasoDiLettura{R"({"v":1,"su":true})", false}, CasoDiLettura{R"({"v":1,"su":false,"seq":7})", true},
        CasoDiLettura{R"({"v":1,"su":true,"neg":1,"offerta":"v=0 x"})", false},
        CasoDiLettura{R"({"v":1,"su":true,"seq":1,"neg":1,"offerta":"v=0 x"})", true},
        CasoDiLettura{R"({"v":1,"su":false,"seq":1,"neg":1,"offerta":"v=0 x"})", false},
        CasoDiLettura{R"({"v":1,"seq":1,"neg":1,"offerta":"v=0 x"})", false},
        CasoDiLettura{R"({"v":1,"su":true,"seq":1,"neg":1,"offerta":"x=0"})", false},
        CasoDiLettura{R"({"v":1,"neg":1,"risposta":"v=0 y"})", true},
        CasoDiLettura{R"({"v":1,"risposta":"v=0 y"})", false},
        CasoDiLettura{R"({"v":1,"neg":1,"risposta":"v=0 y","su":true,"seq":1})", false},
        CasoDiLettura{R"({"v":1,"neg":1,"risposta":"v=0 y","capace":true})", false},
        CasoDiLettura{R"({"v":1,"su":true,"seq":9007199254740991})", true},
        CasoDiLettura{R"({"v":1,"su":true,"seq":9007199254740992})", false},
        CasoDiLettura{R"({"v":1,"su":true,"seq":-1})", false}, CasoDiLettura{R"({"v":1,"su":true,"seq":1.0})", false},
        CasoDiLettura{R"({"v":1,"su":true,"seq":01})", false}, CasoDiLettura{R"({"v":1,"su":true,"seq":1e3})", false},
        CasoDiLettura{R"({"v":1,"su":true,"seq":18446744073709551616})", false},
        CasoDiLettura{R"({"v":1,"su":true,"seq":1,"mid":")" + std::string(64, 'm') + "\"}", true},
        CasoDiLettura{R"({"v":1,"su":true,"seq":1,"mid":")" + std::string(65, 'm') + "\"}", false},
        CasoDiLettura{R"({"v":1,"capace":null,"su":true,"seq":1})", true},
        CasoDiLettura{R"({"v":1,"capace":null})", false},
        CasoDiLettura{R"({"v":1,"capace":true,"capace":true})", false},
        CasoDiLettura{R"({"v":1,"capace":null,"capace":true})", true},
        // A member that held a value may not come back as null, whatever its kind.
        CasoDiLettura{R"({"v":1,"capace":true,"capace":null})", false},
        CasoDiLettura{R"({"v":1,"su":false,"seq":7,"seq":null})", false},
        CasoDiLettura{R"({"v":1,"su":true,"seq":1,"mid":"a","mid":null})", false},
        CasoDiLettura{R"({"v":1,"v":null,"capace":true})", false},
        CasoDiLettura{R"({"v":1,"capace":true,"x":[{"a":[1,-2.5e3]},"s",null]})", true},
        CasoDiLettura{R"({"v":1,"capace":true,})", false}, CasoDiLettura{R"({"v":1 "capace":true})", false},
        CasoDiLettura{R"( {"v":1,"capace":true} )", true}, CasoDiLettura{R"({"v":1,"capace":true} x)", false},
        CasoDiLettura{R"([1])", false}, CasoDiLettura{R"({"v":1,"su":true,"seq":1,"mid":"\ud800"})", false},
        CasoDiLettura{R"({"v":1,"su":true,"seq":1,"mid":"\ud83d\ude00"})", true},
        CasoDiLettura{"{\"v\":1,\"su\":true,\"seq\":1,\"mid\":\"a\tb\"}", false},
        CasoDiLettura{annidato(17), true}, CasoDiLettura{annidato(18), false},
        CasoDiLettura{con_riempitivo(2048, R"({"v":1,"capace":true)"), true},
        CasoDiLettura{con_riempitivo(2049, R"({"v":1,"capace":true)"), false},
        CasoDiLettura{con_riempitivo(19456, R"({"v":1,"su":true,"seq":1,"neg":1,"offerta":"v=0")"), true},
        CasoDiLettura{con_riempitivo(19457, R"({"v":1,"su":true,"seq":1,"neg":1,"offerta":"v=0")"), false}));

TEST(ScriviMessaggioSchermo, WritesTheMembersInTheirOrder) {
  MessaggioSchermo capace;
  capace.capace = true;
  EXPECT_EQ(scrivi_messaggio_schermo(capace), R"({"v":1,"capace":true})");
  // The length pins the compact form, with no spaces and no members for unset fields.
  EXPECT_EQ(scrivi_messaggio_schermo(capace).size(), 21u);

  MessaggioSchermo tutto;
  // The fields are set in a different order from the expected text, so the order on the wire comes
  // from the writer alone.
  tutto.seq = 5;
  tutto.neg = 2;
  tutto.mid = "m\"1\\";
  tutto.offerta = "v=0\r\n\x01/é";
  tutto.su = true;
  tutto.protetto = false;
  EXPECT_EQ(scrivi_messaggio_schermo(tutto),
            R"({"v":1,"su":true,"seq":5,"mid":"m\"1\\","neg":2,"offerta":"v=0\r\n\u0001/é","protetto":false})");
  // A refused reading would fail here as well, since the result has to hold a message equal to the
  // original in every compared field.
  EXPECT_EQ(leggi_messaggio_schermo(scrivi_messaggio_schermo(tutto)), tutto);
}

}  // namespace
}  // namespace qv::chiamata
