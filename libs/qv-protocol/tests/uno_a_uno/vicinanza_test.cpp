/*
 * Checks the JSON forms of ChiaveDiVicinanza, Ritiri and DaCaricare against exact texts, and the
 * rule by which add_recipient updates a stored Ritiri. Tables pair an input with the message that
 * error_message gives, where ok marks a successful read. These records are accepted as objects or
 * as arrays in member order, and are written as objects.
 */
#include "qv/protocol/uno_a_uno/vicinanza.hpp"

#include <gtest/gtest.h>

#include <string>

#include "qv/protocol/servizio/ritiri.hpp"
#include "record_check.hpp"

namespace qv::protocol {
namespace {

using collaudo::error_message;
using collaudo::error_text;

// Sixty-four digits, the hex text of the 32 bytes of 0x77 set in the golden test.
const std::string kKey(64, '7');

TEST(ChiaveDiVicinanza, GoldenFormsBothWays) {
  ChiaveDiVicinanza k{3, {}, {}};
  k.chiave.fill(0x77);
  const std::string text = json::to_json(k);
  EXPECT_EQ(text, R"({"generazione":3,"chiave":")" + kKey + R"("})");
  auto back = json::from_json<ChiaveDiVicinanza>(text);
  ASSERT_TRUE(back) << error_text(back);
  EXPECT_EQ(*back, k);
  EXPECT_EQ(json::to_json(*back), text);
  // An empty esclusi was left out of the text above; once it has an entry it is written.
  k.esclusi = {"x"};
  EXPECT_EQ(json::to_json(k), R"({"generazione":3,"chiave":")" + kKey + R"(","esclusi":["x"]})");
  // The array may end before esclusi, which then stays empty.
  auto array = json::from_json<ChiaveDiVicinanza>(R"([3,")" + kKey + R"("])");
  ASSERT_TRUE(array) << error_text(array);
  EXPECT_TRUE(array->esclusi.empty());
}

TEST(ChiaveDiVicinanza, MalformedInputs) {
  // The text owns its characters because rows are joined from temporaries, which a view would
  // outlive; the error can be a view because it points at literals.
  struct Case {
    std::string text;
    std::string_view error;
  };
  // 62 and 66 digits decode to 31 and 33 bytes and fail on length, while 63 fail in decoding.
  // esclusi may be absent but not null.
  const Case cases[] = {
      {R"({"generazione":3,"chiave":")" + std::string(62, '7') + R"("})", "una chiave di vicinanza e' di 32 byte"},
      {R"({"generazione":3,"chiave":")" + std::string(66, '7') + R"("})", "una chiave di vicinanza e' di 32 byte"},
      {R"({"generazione":3,"chiave":")" + std::string(63, '7') + R"("})", "Odd number of digits"},
      {R"({"generazione":3,"chiave":7})", "invalid type: integer `7`, expected a string"},
      {R"({"chiave":")" + kKey + R"("})", "missing field `generazione`"},
      {R"({"generazione":-1,"chiave":")" + kKey + R"("})", "invalid value: integer `-1`, expected u64"},
      {R"({"generazione":1,"chiave":")" + kKey + R"(","esclusi":null})", "invalid type: null, expected a sequence"},
      {R"({"generazione":1,"chiave":")" + kKey + R"(","esclusi":[1]})", "invalid type: integer `1`, expected a string"},
      {R"({"generazione":1,"generazione":2})", "duplicate field `generazione`"},
      {"[3]", "invalid length 1, expected struct ChiaveDiVicinanza with 3 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_message(json::from_json<ChiaveDiVicinanza>(c.text)), c.error) << c.text;
}

TEST(ChiaveDiVicinanza, FromAParsedValueNullIsNone) {
  struct Case {
    std::string text;
    std::string_view error;
  };
  const Case cases[] = {
      {"null", "ok"},
      {R"([3,")" + kKey + R"("])", "ok"},
      {R"([3,")" + kKey + R"(",[],1])", "invalid length 4, expected fewer elements in array"},
      {"5", "invalid type: integer `5`, expected struct ChiaveDiVicinanza"},
  };
  for (const auto& c : cases) {
    auto held = json::parse_value(c.text);
    ASSERT_TRUE(held) << c.text;
    // The optional around the record is what lets null through, as no value.
    auto key = json::from_value<std::optional<ChiaveDiVicinanza>>(*held, json::ValueForm::Parsed);
    EXPECT_EQ(error_message(key), c.error) << c.text;
  }
  // The same four elements give a different message when read straight from text.
  EXPECT_EQ(error_message(json::from_json<ChiaveDiVicinanza>(R"([3,")" + kKey + R"(",[],1])")),
            "trailing characters");
}

TEST(Ritiri, GoldenFormsAndDefaults) {
  auto r = json::from_json<Ritiri>(R"({"fatti":[],"destinatari":["a"]})");
  ASSERT_TRUE(r) << error_text(r);
  EXPECT_FALSE(r->riga);
  EXPECT_EQ(json::to_json(*r), R"({"fatti":[],"destinatari":["a"]})");
  r->riga = 7;
  EXPECT_EQ(json::to_json(*r), R"({"fatti":[],"destinatari":["a"],"riga":7})");

  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // Only fatti is required, so [] fails and [["a"]] passes with the inner list as fatti; ["x"]
  // fails because its first element has to be that list. riga is signed and may be null, and white
  // space may follow the record.
  const Case cases[] = {
      {R"({"destinatari":["a"]})", "missing field `fatti`"},
      {R"({"fatti":[]})", "ok"},
      {R"(["x"])", "invalid type: string \"x\", expected a sequence"},
      {R"([["a"]])", "ok"},
      {R"({"fatti":[],"riga":null})", "ok"},
      {R"({"fatti":[],"riga":-3})", "ok"},
      {"[]", "invalid length 0, expected struct Ritiri with 3 elements"},
      {R"({"fatti":[]} )", "ok"},
      {R"({"fatti":[]} x)", "trailing characters"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_message(json::from_json<Ritiri>(c.text)), c.error) << c.text;
  EXPECT_EQ(json::from_json<Ritiri>(R"({"fatti":[],"riga":-3})")->riga, -3);
  EXPECT_EQ(json::from_json<Ritiri>(R"([["a"]])")->fatti, std::vector<std::string>{"a"});
}

TEST(DaCaricare, GoldenFormsAndErrors) {
  auto d = json::from_json<DaCaricare>(R"(["p",5])");
  ASSERT_TRUE(d) << error_text(d);
  EXPECT_EQ(*d, (DaCaricare{"p", 5}));
  EXPECT_EQ(json::to_json(*d), R"({"peer":"p","dichiarato":5})");
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // Both members are required. dichiarato is unsigned, and 1.0 is refused although it is a whole
  // number.
  const Case cases[] = {
      {R"({"peer":"p","dichiarato":0})", "ok"},
      {R"({"dichiarato":5})", "missing field `peer`"},
      {R"({"peer":"p"})", "missing field `dichiarato`"},
      {R"({"peer":"p","dichiarato":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"peer":"p","dichiarato":1.0})", "invalid type: floating point `1`, expected u64"},
      {R"(["p"])", "invalid length 1, expected struct DaCaricare with 2 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_message(json::from_json<DaCaricare>(c.text)), c.error) << c.text;
}

TEST(Ritiri, AddingARecipient) {
  struct Case {
    const char* name;
    std::optional<Ritiri> stored;
    std::optional<std::int64_t> row;
    std::optional<Ritiri> expected;
  };
  // An expected result of none means there is nothing new to store. A new recipient goes to the
  // end of the list, and a row already kept wins: b with row 1, plus a with row 4, gives b, a and
  // row 1. For a known recipient the only change is to fill in a missing row, as in the last case,
  // where 9 is added.
  const Case cases[] = {
      {"nothing stored", std::nullopt, 4, Ritiri{{}, {"a"}, 4}},
      {"new recipient", Ritiri{{}, {"b"}, 1}, 4, Ritiri{{}, {"b", "a"}, 1}},
      {"known, row already kept", Ritiri{{}, {"a"}, 1}, 4, std::nullopt},
      {"known, no row known", Ritiri{{}, {"a"}, std::nullopt}, std::nullopt, std::nullopt},
      {"known, row now known", Ritiri{{"a"}, {"a"}, std::nullopt}, 9, Ritiri{{"a"}, {"a"}, 9}},
  };
  for (const auto& c : cases) EXPECT_EQ(add_recipient(c.stored, "a", c.row), c.expected) << c.name;
}

}  // namespace
}  // namespace qv::protocol
