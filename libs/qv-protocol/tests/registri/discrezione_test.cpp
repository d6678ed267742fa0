/*
 * Checks the JSON form of Discrezione: its default text, its optional members, the unknown keys it
 * carries along, and the inputs it refuses. Unknown keys are kept in extra and written back, so a
 * read followed by a write does not lose them.
 */
#include <gtest/gtest.h>

#include "qv/protocol/registri/discrezione.hpp"
#include "qv/protocol/json.hpp"

namespace qv::protocol {
namespace {

// Unset members appear here as null, except col_gesto and ripristinata_all_epoca, which are left
// out until they have a value.
constexpr std::string_view kDefaultJson =
    R"({"nascosta":false,"chat_bloccata":false,"nei_recenti":null,"anteprima":null,"tono":null,"orari":[],"luoghi":[],"senza_backup":false,"at_ms":0})";

TEST(DiscrezioneJson, DefaultRecordIsTheFixedText) {
  EXPECT_EQ(json::to_json(Discrezione{}), kDefaultJson);
  auto read = json::from_json<Discrezione>("{}");
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, Discrezione{});
}

// Free keys follow at_ms in sorted order, so alfa precedes zeta although it came later in the
// input. The time slot is read as an array but written as an object, and its start, 1380, may be
// greater than its end, 420.
TEST(DiscrezioneJson, OptionalFlagsAndFreeKeysAreWrittenInTheirPlaces) {
  auto read = json::from_json<Discrezione>(
      R"({"zeta":[1,2],"nascosta":true,"orari":[[127,1380,420]],"alfa":{"b":1},"col_gesto":true,"ripristinata_all_epoca":9,"at_ms":5})");
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(read->orari, (std::vector<FasciaOraria>{{127, 1380, 420}}));
  EXPECT_EQ(json::to_json(*read),
            R"({"nascosta":true,"chat_bloccata":false,"nei_recenti":null,"anteprima":null,"tono":null,)"
            R"("orari":[{"giorni":127,"da_min":1380,"a_min":420}],"luoghi":[],"senza_backup":false,"col_gesto":true,)"
            R"("ripristinata_all_epoca":9,"at_ms":5,"alfa":{"b":1},"zeta":[1,2]})");
}

// The rows cover a known member given twice, a slot without a_min, a number too large for
// anteprima, an array in place of the object, and text left over after a complete object.
TEST(DiscrezioneJson, MalformedRecordsDoNotRead) {
  for (std::string_view text : {
           R"({"nascosta":true,"nascosta":false})",
           R"({"orari":[{"giorni":1,"da_min":2}]})",
           R"({"anteprima":256})",
           R"([false,false])",
           R"({"at_ms":1} x)",
       }) {
    EXPECT_FALSE(json::from_json<Discrezione>(text)) << text;
  }
}

// Unlike a known member, a repeated free key is no error: the second value replaces the first.
TEST(DiscrezioneJson, FreeKeyGivenTwiceKeepsTheLastValue) {
  auto read = json::from_json<Discrezione>(R"({"k":1,"k":2})");
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(read->extra.at("k"), json::Value{std::uint64_t{2}});
}

}  // namespace
}  // namespace qv::protocol
