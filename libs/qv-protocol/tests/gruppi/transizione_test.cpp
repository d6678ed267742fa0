/*
 * Pins the JSON of the group transition types: the DopoLocale variant, the Presa record and two
 * answers that carry an esito tag. Good texts are read and in most tests compared or written back,
 * and bad ones are matched against the exact error message, so a change in the accepted forms or
 * in the wording fails here. Most cases sit in tables that a loop runs through.
 */
#include "qv/protocol/gruppi/transizione.hpp"

#include <gtest/gtest.h>

#include <string>

#include "record_check.hpp"

namespace qv::protocol {
namespace {

using collaudo::error_message;
using collaudo::error_text;

TEST(DopoLocale, WrittenForms) {
  const Uuid device = *Uuid::parse("11111111-2222-3333-4444-555555555555");
  struct Case {
    DopoLocale value;
    std::string_view text;
  };
  // An alternative without members is a bare string; the others are an object whose single key is
  // the alternative's name. Empty lists and an unset non_confermate are written out, as [] and
  // null.
  const Case cases[] = {
      {dopo_locale::Rinnovo{}, R"("Rinnovo")"},
      {dopo_locale::Invito{{"a"}}, R"({"Invito":{"riammessi":["a"]}})"},
      {dopo_locale::Rimozione{}, R"({"Rimozione":{"tolte":[]}})"},
      {dopo_locale::Sostituzione{{"k"}, {device}},
       R"({"Sostituzione":{"chiavi":["k"],"sostituiti":["11111111-2222-3333-4444-555555555555"]}})"},
      {dopo_locale::Conferma{}, R"({"Conferma":{"non_confermate":null}})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::to_json(c.value), c.text);
    auto back = json::from_json<DopoLocale>(c.text);
    // ASSERT leaves the test on a failed read, so the dereference below is reached only with a
    // value.
    ASSERT_TRUE(back) << c.text << ": " << error_text(back);
    EXPECT_EQ(*back, c.value);
  }
}

TEST(DopoLocale, ReadingRules) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // Rinnovo takes null as its content but not {}. In the Invito case [["a"]] the outer array gives
  // the members by position and the inner one is riammessi. A list must be present even when
  // empty, but non_confermate may be left out. A second key beside the alternative's own is an
  // error.
  const Case cases[] = {
      {R"({"Rinnovo":null})", "ok"},
      {R"({"Rinnovo":{}})", "invalid type: map, expected unit"},
      {R"({"rinnovo":null})",
       "unknown variant `rinnovo`, expected one of `Rinnovo`, `Invito`, `Rimozione`, `Sostituzione`, `Conferma`"},
      {R"("Invito")", "invalid type: unit variant, expected struct variant"},
      {R"({"Invito":{}})", "missing field `riammessi`"},
      {R"({"Invito":{"riammessi":[]}})", "ok"},
      {R"({"Invito":[["a"]]})", "ok"},
      {R"({"Conferma":{}})", "ok"},
      {R"({"Conferma":{"non_confermate":null}})", "ok"},
      {R"({"Sostituzione":{"sostituiti":[]}})", "missing field `chiavi`"},
      {R"({"Invito":{"riammessi":[]},"Conferma":{}})", "expected value"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_message(json::from_json<DopoLocale>(c.text)), c.error) << c.text;
}

TEST(Presa, RequiredMembersAndNone) {
  EXPECT_EQ(json::to_json(Presa{"p1", 60'000}), R"({"da":"p1","fino_ms":60000})");
  EXPECT_EQ(error_message(json::from_json<Presa>(R"({"da":"p1"})")), "missing field `fino_ms`");
  auto none = json::from_json<std::optional<Presa>>("null");
  // Two layers are checked: the read succeeded, and the optional it gave is empty.
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST(EsitoConfrontoToken, TagsOnly) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // This answer has four tags, so senza_impronta, which the commit answer below accepts, is
  // unknown here. Upper and lower case are told apart.
  const Case cases[] = {
      {R"({"esito":"potata"})", "ok"},
      {R"({"esito":{"potata":null}})", "ok"},
      {R"({"esito":"senza_impronta"})",
       "unknown variant `senza_impronta`, expected one of `corrisponde`, `diverso`, `assente`, `potata`"},
      {R"({"esito":"Diverso"})",
       "unknown variant `Diverso`, expected one of `corrisponde`, `diverso`, `assente`, `potata`"},
      {R"({})", "missing field `esito`"},
      {R"({"esito":"diverso","esito":"diverso"})", "duplicate field `esito`"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_message(json::from_json<GroupTokenConfrontoResponse>(c.text)), c.error) << c.text;
  }
  // A record with one member can also be read from an array of one element.
  EXPECT_EQ(json::from_json<GroupTokenConfrontoResponse>(R"(["assente"])")->esito, EsitoConfrontoToken::Assente);
}

TEST(EsitoConfrontoCommit, FiveTagsAndTheAnswerAroundThem) {
  struct Case {
    std::string_view text;
    std::string_view outcome;
  };
  // The second column is either the answer written back or the error. A tag given as an object
  // holding null comes back as a bare string, and the unknown member x is dropped.
  const Case cases[] = {
      {R"({"esito":"senza_impronta"})", R"({"esito":"senza_impronta"})"},
      {R"({"x":[1],"esito":{"potata":null}})", R"({"esito":"potata"})"},
      {R"(["corrisponde"])", R"({"esito":"corrisponde"})"},
      {R"({"esito":"Potata"})",
       "unknown variant `Potata`, expected one of `corrisponde`, `diverso`, `senza_impronta`, `assente`, `potata`"},
      {R"({"esito":null})", "expected value"},
      {R"({"esito":{"diverso":1}})", "invalid type: integer `1`, expected unit"},
      {R"({})", "missing field `esito`"},
      {R"([])", "invalid length 0, expected struct GroupCommitConfrontoResponse with 1 element"},
      {R"({"esito":"diverso","esito":"assente"})", "duplicate field `esito`"},
  };
  for (const auto& c : cases) {
    auto got = json::from_json<GroupCommitConfrontoResponse>(c.text);
    const std::string outcome = got ? json::to_json(*got) : error_message(got);
    EXPECT_EQ(outcome, c.outcome) << c.text;
  }
}

}  // namespace
}  // namespace qv::protocol
