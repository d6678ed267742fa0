/*
 * Checks the JSON form of the custodian voucher and of the return rotation that carries a chain
 * act. buono builds a voucher around a chosen scopo, and the rotation test wraps one fixed act in
 * different outer texts. Written output is compared with an exact text, and refused input with an
 * exact message. No signature is verified, so the repeated digits only need the right length.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qv/protocol/json.hpp"
#include "qv/protocol/fiducia/rientro.hpp"
#include "record_check.hpp"

namespace qv::protocol {
namespace {

using collaudo::error_message;
using collaudo::error_text;

const std::string kSig(128, 'b');

// The scopo is raw JSON, so a case can pass a quoted name or an object in its place. The members
// stand in the order in which they are written.
std::string buono(std::string_view scopo = R"("Iscrizione")") {
  return R"({"custode":0,"pseudonimo":"ps","scopo":)" + std::string(scopo) +
         R"(,"scade_ms":9,"sessione":"s","firma":")" + kSig + R"("})";
}

TEST(BuonoCustode, GoldenFormAndReadingRules) {
  auto b = json::from_json<BuonoCustode>(buono());
  ASSERT_TRUE(b) << error_text(b);
  EXPECT_EQ(json::to_json(*b), buono());
  struct Case {
    std::string text;
    std::string_view error;
  };
  // A scopo may be an object with one variant name and null, but two names at once are refused.
  // Names are matched by letter case. Character 11 is the 0 after {"custode": and is replaced by
  // 256, one more than a u8 holds.
  const Case cases[] = {
      {buono(R"({"Valutazione":null})"), "ok"},
      {buono(R"("iscrizione")"), "unknown variant `iscrizione`, expected `Iscrizione` or `Valutazione`"},
      {buono(R"({"Valutazione":null,"Iscrizione":null})"), "expected value"},
      {std::string(buono()).replace(11, 1, "256"), "invalid value: integer `256`, expected u8"},
      {R"({"custode":0,"pseudonimo":"ps","scopo":"Iscrizione","scade_ms":9,"firma":")" + kSig + R"("})",
       "missing field `sessione`"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_message(json::from_json<BuonoCustode>(c.text)), c.error) << c.text;
  // The "ok" above only shows that the object form reads; this shows that it gives the right
  // variant.
  EXPECT_EQ(json::from_json<BuonoCustode>(buono(R"({"Valutazione":null})"))->scopo, ScopoBuono::Valutazione);

  // A plain list does not take null for empty, unlike the optional at the end of the next test.
  EXPECT_EQ(error_message(json::from_json<std::vector<BuonoCustode>>("null")),
            "invalid type: null, expected a sequence");
  auto empty = json::from_json<std::vector<BuonoCustode>>("[]");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(RotazioneDelRientro, CustodiMayBeLeftOut) {
  const std::string hash(64, 'd');
  const std::string act =
      R"({"address":{"realm":{"kind":"public"},"aci":"0123abcd-4567-89ef-0123-456789abcdef"},"numero":1,)"
      R"("precedente":"p","specie":2,"chiave":{"verifying":")" +
      hash + R"(","dh":")" + hash + R"("},"riserva":")" + hash + R"(","at_ms":1,"firma_chiave":")" + kSig +
      R"(","firma_riserva":")" + kSig + R"("})";
  // Without custodi the member is left out when written, not set to null, so the text comes back
  // unchanged.
  const std::string without = R"({"atto":)" + act + R"(,"deposito":"dep"})";
  auto r = json::from_json<RotazioneDelRientro>(without);
  ASSERT_TRUE(r) << error_text(r);
  EXPECT_FALSE(r->custodi);
  EXPECT_EQ(json::to_json(*r), without);
  r->custodi = CustodiDellaRotazione{"t", 3};
  const std::string with = R"({"atto":)" + act + R"(,"deposito":"dep","custodi":{"tentativo":"t","assetto":3}})";
  EXPECT_EQ(json::to_json(*r), with);

  struct Case {
    std::string text;
    std::string_view error;
  };
  // The array form may stop after two elements because only the third, custodi, is optional. With
  // one element the length error still speaks of 3. A null custodi is read as absent, while an
  // assetto of 256 does not fit in a u8.
  const Case cases[] = {
      {"[" + act + R"(,"dep"])", "ok"},
      {"[" + act + "]", "invalid length 1, expected struct RotazioneDelRientro with 3 elements"},
      {R"({"atto":)" + act + "}", "missing field `deposito`"},
      {R"({"atto":)" + act + R"(,"deposito":"d","custodi":null})", "ok"},
      {R"({"atto":)" + act + R"(,"deposito":"d","custodi":{"tentativo":"t","assetto":256}})",
       "invalid value: integer `256`, expected u8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_message(json::from_json<RotazioneDelRientro>(c.text)), c.error) << c.text;
  }
  auto none = json::from_json<std::optional<RotazioneDelRientro>>("null");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

}  // namespace
}  // namespace qv::protocol
