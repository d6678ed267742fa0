/*
 * Checks the JSON form of `SfondoComuneSalvato`: the exact text it writes, that this text reads
 * back as an equal value, and which members may or may not be left out when reading.
 */
#include <gtest/gtest.h>

#include "qv/protocol/json.hpp"
#include "qv/protocol/registri/sfondo_comune_salvato.hpp"

namespace qv::protocol {
namespace {

TEST(SfondoComuneSalvatoJson, WrittenInOrderWithNullForNothingToFetch) {
  SfondoComuneSalvato s;
  s.c_e_blob = true;
  s.versione = 3;
  s.uid = "u";
  s.vale = true;
  // `v` comes out as 1 without being set here, and the empty `da_scaricare` is written as null
  // instead of being left out.
  EXPECT_EQ(json::to_json(s),
            R"({"v":1,"c_e_blob":true,"da_scaricare":null,"da_me":false,"versione":3,"uid":"u","vale":true,)"
            R"("rifiutato":false,"nuovo_da_parte":false})");
  auto back = json::from_json<SfondoComuneSalvato>(json::to_json(s));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, s);
}

TEST(SfondoComuneSalvatoJson, Reading) {
  constexpr std::string_view kFull =
      R"({"v":1,"c_e_blob":false,"da_me":true,"versione":2,"uid":"x","vale":false,"rifiutato":true,"nuovo_da_parte":false,"altro":5})";
  auto read = json::from_json<SfondoComuneSalvato>(kFull);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_FALSE(read->da_scaricare);
  EXPECT_TRUE(read->rifiutato);
  // Each piece is cut together with its comma, so the text stays valid JSON and the refusal comes
  // from the missing member alone.
  for (std::string_view missing : {"\"v\":1,", "\"uid\":\"x\",", "\"nuovo_da_parte\":false,"}) {
    std::string text(kFull);
    text.erase(text.find(missing), missing.size());
    EXPECT_FALSE(json::from_json<SfondoComuneSalvato>(text)) << missing;
  }
  EXPECT_FALSE(json::from_json<SfondoComuneSalvato>(R"({"v":256})"));
}

}  // namespace
}  // namespace qv::protocol
