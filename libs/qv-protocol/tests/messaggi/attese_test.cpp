/*
 * Checks the JSON forms of two small records. expect_reads_as() takes an input, the value it
 * should give and the text that value is written as, so a differing third argument shows what
 * writing normalises; expect_fails() takes an input with its error.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "qv/protocol/fiducia/in_sospeso.hpp"
#include "qv/protocol/servizio/posizione_stimata.hpp"
#include "wire_samples.hpp"

namespace qv::protocol {
namespace {

// scade_ms may be null or missing, and both are written back as null; seme and indice have to be
// there. The positional form follows the order in which the members are written.
TEST(RientroDellAccountInAttesa, ExpiryOptionalSecretsRequired) {
  RientroDellAccountInAttesa want{5, SecretString("se"), SecretString("in")};
  const std::string golden = R"({"scade_ms":5,"seme":"se","indice":"in"})";
  test::expect_reads_as(golden, want, golden);
  test::expect_reads_as(R"([5,"se","in"])", want, golden);
  want.scade_ms.reset();
  test::expect_reads_as(R"({"indice":"in","seme":"se"})", want, R"({"scade_ms":null,"seme":"se","indice":"in"})");
  test::expect_reads_as(R"({"scade_ms":null,"seme":"se","indice":"in"})", want,
                        R"({"scade_ms":null,"seme":"se","indice":"in"})");

  // The errors name the struct RientroInAttesa, which is not the C++ type's name, so renaming the
  // type must leave that text alone.
  const test::Malformed cases[] = {
      {R"({"scade_ms":5,"indice":"in"})", "missing field `seme`"},
      {R"({"scade_ms":5,"seme":"se"})", "missing field `indice`"},
      {R"({"scade_ms":-5,"seme":"se","indice":"in"})", "invalid value: integer `-5`, expected u64"},
      {R"([5,"se"])", "invalid length 2, expected struct RientroInAttesa with 3 elements"},
      {R"({"seme":"se","indice":"in"} x)", "trailing characters"},
  };
  for (const auto& c : cases) test::expect_fails<RientroDellAccountInAttesa>(c);
}

// Every member may be missing on reading, so an empty object and an empty array are both valid,
// yet all three are written, as null where there is no value. The positional form fills from the
// front: one element sets only citta.
TEST(PosizioneStimata, NoMemberEverMissing) {
  const std::string none = R"({"citta":null,"regione":null,"paese":null})";
  test::expect_reads_as("{}", PosizioneStimata{}, none);
  test::expect_reads_as("[]", PosizioneStimata{}, none);
  test::expect_reads_as(R"({"citta":null,"paese":"IT"})", PosizioneStimata{std::nullopt, std::nullopt, "IT"},
                        R"({"citta":null,"regione":null,"paese":"IT"})");
  test::expect_reads_as(R"(["Roma"])", PosizioneStimata{"Roma", std::nullopt, std::nullopt},
                        R"({"citta":"Roma","regione":null,"paese":null})");
  // A null in place of the whole record gives an empty optional and not a record with three empty
  // members.
  auto absent = json::from_json<std::optional<PosizioneStimata>>("null");
  ASSERT_TRUE(absent);
  EXPECT_FALSE(*absent);

  const test::Malformed cases[] = {
      {R"({"citta":"a","citta":"b"})", "duplicate field `citta`"},
      {R"({"paese":1})", "invalid type: integer `1`, expected a string"},
      {"true", "invalid type: boolean `true`, expected struct PosizioneStimata"},
  };
  for (const auto& c : cases) test::expect_fails<PosizioneStimata>(c);
}

}  // namespace
}  // namespace qv::protocol
