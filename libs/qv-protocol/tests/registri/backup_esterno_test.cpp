/*
 * Checks how three external backup records are read from JSON and written back. Each test gives an
 * input text, the value it must read as and the text that value writes, then a table of malformed
 * inputs with their errors. Objects and arrays are both accepted as input, but the output is an
 * object in fixed member order. The records differ in which trailing members may be left out.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "qv/protocol/registri/backup_esterno.hpp"
#include "wire_samples.hpp"

namespace qv::protocol {
namespace {

// The values run from 1 to 11 in member order, so two swapped members would show up in the
// comparison.
const std::string kUltimo =
    R"({"generazione":1,"fatto_ms":2,"taglia":3,"indice":4,"pacchi":5,"allegati":6,)"
    R"("allegati_non_sul_telefono":7,"contatti":8,"messaggi":9,"gruppi":10,"messaggi_di_gruppo":11})";

TEST(UltimoBackup, AllElevenMembersRequired) {
  const UltimoBackup want{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  test::expect_reads_as(kUltimo, want, kUltimo);
  test::expect_reads_as("[1,2,3,4,5,6,7,8,9,10,11]", want, kUltimo);
  auto none = json::from_json<std::optional<UltimoBackup>>("null");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  // The ten characters replaced are "indice":4 with its quotes, and the edit is made on a copy, so
  // kUltimo keeps its value for the other rows.
  const test::Malformed cases[] = {
      {"[1,2,3,4,5,6,7,8,9,10]", "invalid length 10, expected struct UltimoBackup with 11 elements"},
      {R"({"generazione":1})", "missing field `fatto_ms`"},
      {std::string(kUltimo).replace(kUltimo.find("\"indice\":4"), 10, "\"indice\":-4"),
       "invalid value: integer `-4`, expected u64"},
      {"\"x\"", "invalid type: string \"x\", expected struct UltimoBackup"},
  };
  for (const auto& c : cases) test::expect_fails<UltimoBackup>(c);
}

// The last two members may be missing: [3,"g",9] reads with no packs and round 0, and both are
// written out. Missing is not the same as null, which pacchi refuses. An array of two stops before
// taglia, which has no default.
TEST(Generazione, PacksAndRoundDefault) {
  const std::string golden = R"({"generazione":3,"nome":"g","taglia":9,"pacchi":["p1"],"giro":2})";
  test::expect_reads_as(golden, Generazione{3, "g", 9, {"p1"}, 2}, golden);
  test::expect_reads_as(R"([3,"g",9])", Generazione{3, "g", 9, {}, 0},
                        R"({"generazione":3,"nome":"g","taglia":9,"pacchi":[],"giro":0})");
  const test::Malformed cases[] = {
      {R"([3,"g"])", "invalid length 2, expected struct Generazione with 5 elements"},
      {R"({"nome":"g","taglia":1})", "missing field `generazione`"},
      {R"({"generazione":3,"nome":"g","taglia":9,"pacchi":null})", "invalid type: null, expected a sequence"},
  };
  for (const auto& c : cases) test::expect_fails<Generazione>(c);
}

// Input members may come in either order, but dispositivo is written first. Two array elements are
// enough and one is not, since generazione has no default.
TEST(IndiceApplicato, LaterCountDefaultsToZero) {
  const std::string golden = R"({"dispositivo":"d","generazione":4,"nostre_dopo":0})";
  test::expect_reads_as(R"({"generazione":4,"dispositivo":"d"})", IndiceApplicato{"d", 4, 0}, golden);
  test::expect_reads_as(R"(["d",4])", IndiceApplicato{"d", 4, 0}, golden);
  test::expect_reads_as(R"(["d",4,7])", IndiceApplicato{"d", 4, 7},
                        R"({"dispositivo":"d","generazione":4,"nostre_dopo":7})");
  const test::Malformed cases[] = {
      {R"(["d"])", "invalid length 1, expected struct IndiceApplicato with 3 elements"},
      {R"({"dispositivo":"d"})", "missing field `generazione`"},
      {R"({"dispositivo":1,"generazione":4})", "invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) test::expect_fails<IndiceApplicato>(c);
}

}  // namespace
}  // namespace qv::protocol
