// Named places and the current place against their exact texts, in both forms; numbers that
// do not fit the members are refused.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "qv/protocol/registri/posti.hpp"
#include "wire_samples.hpp"

namespace qv::protocol {
namespace {

namespace json = qv::protocol::json;

// The text `casa` must be written as: members in this order, and the whole latitude as `45.0`,
// even when the input spelled it `45`.
const std::string kCasa = R"({"id":1,"nome":"casa","lat":45.0,"lon":9.19,"raggio_m":200})";
const Luogo casa{1, "casa", 45.0, 9.19, 200};

// Each call gives an input, the value it must read as, and the text expected when that value is
// written. The inputs vary the spelling of numbers, the array form, the member order and an
// unknown member `altro`; the same object text comes out.
TEST(Luogo, ReadsBothFormsAndWritesTheObject) {
  test::expect_reads_as(R"({"id":1,"nome":"casa","lat":45,"lon":9.19,"raggio_m":200})", casa, kCasa);
  test::expect_reads_as(R"([1,"casa",45,9.19,200])", casa, kCasa);
  test::expect_reads_as(R"({"raggio_m":200,"lon":9.19,"altro":[1],"lat":45.0,"nome":"casa","id":1})", casa, kCasa);
  // The largest values that fit: 255 in the u8 `id` and 65535 in the u16 `raggio_m`. An empty name
  // is accepted, and `1e-7` keeps its exponent when written.
  test::expect_reads_as(R"({"id":255,"nome":"","lat":-0.5,"lon":1e-7,"raggio_m":65535})",
                        Luogo{255, "", -0.5, 1e-7, 65535},
                        R"({"id":255,"nome":"","lat":-0.5,"lon":1e-7,"raggio_m":65535})");

  // An array one element short is reported by its length, while one element too many gives
  // trailing characters, because reading stops after the fifth. Numbers are refused rather than
  // wrapped or rounded: 256 and `1.5` for `id`, 65536 and -1 for `raggio_m`.
  const test::Malformed cases[] = {
      {R"({"id":1,"nome":"casa","lat":45,"lon":9.19})", "missing field `raggio_m`"},
      {R"([1,"casa",45.4,9.19])", "invalid length 4, expected struct Luogo with 5 elements"},
      {R"([1,"casa",45.4,9.19,200,0])", "trailing characters"},
      {R"({"id":256,"nome":"casa","lat":45,"lon":9,"raggio_m":200})", "invalid value: integer `256`, expected u8"},
      {R"({"id":1,"nome":"casa","lat":45,"lon":9,"raggio_m":65536})",
       "invalid value: integer `65536`, expected u16"},
      {R"({"id":1,"nome":"casa","lat":45,"lon":9,"raggio_m":-1})", "invalid value: integer `-1`, expected u16"},
      {R"({"id":1.5,"nome":"casa","lat":45,"lon":9,"raggio_m":1})",
       "invalid type: floating point `1.5`, expected u8"},
      {R"({"id":1,"nome":"casa","lat":"45","lon":9,"raggio_m":1})", R"(invalid type: string "45", expected f64)"},
      {R"({"id":1,"nome":"casa","lat":null,"lon":9,"raggio_m":1})", "invalid type: null, expected f64"},
      {R"({"id":1,"id":2,"nome":"casa","lat":45,"lon":9,"raggio_m":1})", "duplicate field `id`"},
      {"null", "invalid type: null, expected struct Luogo"},
  };
  for (const auto& c : cases) test::expect_fails<Luogo>(c);
}

TEST(Luogo, ListOfPlaces) {
  auto none = json::from_json<std::vector<Luogo>>("[]");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  test::expect_reads_as(R"([{"id":1,"nome":"casa","lat":45,"lon":9.19,"raggio_m":200},[2,"ufficio",45.5,9,50]])",
                        std::vector<Luogo>{casa, {2, "ufficio", 45.5, 9.0, 50}},
                        "[" + kCasa + R"(,{"id":2,"nome":"ufficio","lat":45.5,"lon":9.0,"raggio_m":50}])");

  // Null is not taken for an empty list, and a single bad entry fails the whole list, even after a
  // good one.
  const test::Malformed cases[] = {
      {"null", "invalid type: null, expected a sequence"},
      {"[null]", "invalid type: null, expected struct Luogo"},
      {"[" + kCasa + R"(,[2,"ufficio",45.5,9]])", "invalid length 4, expected struct Luogo with 5 elements"},
  };
  for (const auto& c : cases) test::expect_fails<std::vector<Luogo>>(c);
}

TEST(Qui, NamedPlaceIsOptionalInTheObjectOnly) {
  // A missing place and a null one read alike, and the writer spells both as null.
  const std::string nowhere = R"({"luogo":null,"aggiornato_ms":1700000000000,"sempre":false})";
  const Qui da_nessuna_parte{std::nullopt, 1700000000000, false};
  test::expect_reads_as(R"({"aggiornato_ms":1700000000000,"sempre":false})", da_nessuna_parte, nowhere);
  test::expect_reads_as(nowhere, da_nessuna_parte, nowhere);
  test::expect_reads_as("[null,1700000000000,true]", Qui{std::nullopt, 1700000000000, true},
                        R"({"luogo":null,"aggiornato_ms":1700000000000,"sempre":true})");
  test::expect_reads_as(R"({"sempre":true,"luogo":3,"aggiornato_ms":5})", Qui{3, 5, true},
                        R"({"luogo":3,"aggiornato_ms":5,"sempre":true})");

  // Two layers are checked: the outer result says that the text was read, and the inner optional
  // is empty because the text was null.
  auto absent = json::from_json<std::optional<Qui>>("null");
  ASSERT_TRUE(absent);
  EXPECT_FALSE(*absent);

  // In the array form the place cannot be skipped, because members are matched by position: in
  // `[1700000000000,true]` the time lands in the u8 slot of `luogo` and is refused there.
  const test::Malformed cases[] = {
      {R"({"luogo":1,"aggiornato_ms":1700000000000})", "missing field `sempre`"},
      {"[null,1700000000000]", "invalid length 2, expected struct Qui with 3 elements"},
      {"[1700000000000,true]", "invalid value: integer `1700000000000`, expected u8"},
      {R"({"aggiornato_ms":null,"sempre":true})", "invalid type: null, expected u64"},
      {R"({"aggiornato_ms":-1,"sempre":true})", "invalid value: integer `-1`, expected u64"},
      {R"({"aggiornato_ms":1,"sempre":null})", "invalid type: null, expected a boolean"},
      {R"({"luogo":256,"aggiornato_ms":1,"sempre":true})", "invalid value: integer `256`, expected u8"},
  };
  for (const auto& c : cases) test::expect_fails<Qui>(c);
}

TEST(Posti, MissingMembersAreNoPlacesAndNoCurrentPlace) {
  const std::string empty = R"({"luoghi":[],"qui":null})";
  // Both members have defaults, so even `{}` and `[]` read as an empty `Posti`, yet both are
  // written out in full.
  for (const auto* text : {"{}", "[]", R"({"luoghi":[]})", R"({"qui":null})", R"({"luoghi":[],"qui":null,"x":1})"}) {
    test::expect_reads_as(text, Posti{}, empty);
  }
  // The store does not check that the current place is one of the named ones.
  const std::string full = R"({"luoghi":[)" + kCasa + R"(],"qui":{"luogo":9,"aggiornato_ms":2,"sempre":true}})";
  const Posti posti{{casa}, Qui{9, 2, true}};
  test::expect_reads_as(full, posti, full);
  test::expect_reads_as(R"([[[1,"casa",45,9.19,200]],[9,2,true]])", posti, full);
  // The same text also goes through a held value, once in each form. The form used for parsing is
  // passed on to `from_value`, so that the two agree.
  for (auto form : {json::ValueForm::Parsed, json::ValueForm::Buffered}) {
    auto got = json::from_value<Posti>(*json::parse_value(full, form), form);
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(*got, posti);
  }

  // Leaving `luoghi` out is allowed but giving it as null is not, whereas `qui` accepts null. Once
  // `qui` is an object, its own required members apply.
  const test::Malformed cases[] = {
      {R"({"luoghi":null})", "invalid type: null, expected a sequence"},
      {R"({"luoghi":[],"luoghi":[]})", "duplicate field `luoghi`"},
      {R"({"qui":{"luogo":1}})", "missing field `aggiornato_ms`"},
      {R"({"luoghi":[[1,"casa",45,9,70000]]})", "invalid value: integer `70000`, expected u16"},
      {R"([[],null,0])", "trailing characters"},
  };
  for (const auto& c : cases) test::expect_fails<Posti>(c);
}

}  // namespace
}  // namespace qv::protocol
