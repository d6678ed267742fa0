/*
 * Checks the JSON reading of three kinds of record: signed tree heads, inclusion proofs and chain
 * acts, alone or in lists and optionals. The tables pair a text with the message that
 * error_message must give, where "ok" stands for a successful read. act_text builds the long act
 * object from parts, so a case can leave out members or change one value. These tests cover the
 * form of the records only; no signature or proof is verified.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "qv/protocol/fiducia/in_sospeso.hpp"
#include "qv/protocol/fiducia/kt.hpp"
#include "record_check.hpp"

namespace qv::protocol {
namespace {

using collaudo::error_message;
using collaudo::error_text;

// Hex digits, two to a byte: 128 give a 64-byte signature and 64 give a 32-byte value. Dropping
// two characters with substr(2) makes either one exactly one byte short.
const std::string kSig(128, 'e');
const std::string kHash(64, 'd');

TEST(SignedTreeHead, ReadsAndKeepsItsRootAsText) {
  // The first head is an object and the second an array in member order, so one list may mix both
  // forms. The root "xyz" is not hex and must still come back unchanged.
  auto heads = json::from_json<std::vector<SignedTreeHead>>(
      R"([{"size":3,"root":"xyz","observed_at_ms":5,"signature":")" + kSig + R"("},[4,"r",6,")" + kSig + R"("]])");
  ASSERT_TRUE(heads) << error_text(heads);
  ASSERT_EQ(heads->size(), 2u);
  EXPECT_EQ((*heads)[0].root, "xyz");
  EXPECT_EQ((*heads)[1].observed_at_ms, 6u);

  struct Case {
    std::string text;
    std::string_view error;
  };
  const Case cases[] = {
      {"[]", "ok"},
      {"null", "invalid type: null, expected a sequence"},
      {R"([{"root":"r","observed_at_ms":5,"signature":")" + kSig + R"("}])", "missing field `size`"},
      {R"([{"size":1,"root":"r","observed_at_ms":5,"signature":")" + kSig.substr(2) + R"("}])", "attesi 64 byte"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_message(json::from_json<std::vector<SignedTreeHead>>(c.text)), c.error) << c.text;
  }
}

TEST(InclusionProof, PathElementsAreThirtyTwoBytes) {
  struct Case {
    std::string text;
    std::string_view error;
  };
  // The element "zz" is both too short and not hex, and the bad digit is the fault that gets
  // reported.
  const Case cases[] = {
      {R"({"index":0,"tree_size":1,"path":[]})", "ok"},
      {R"([1,2,[")" + kHash + R"("]])", "ok"},
      {R"({"index":0,"tree_size":1,"path":[")" + kHash.substr(2) + R"("]})", "attesi 32 byte"},
      {R"({"index":0,"tree_size":1,"path":["zz"]})", "Invalid character 'z' at position 0"},
      {R"({"index":0,"path":[]})", "missing field `tree_size`"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_message(json::from_json<InclusionProof>(c.text)), c.error) << c.text;
  // The outer check is that reading succeeded, the inner one that null gave an absent list and not
  // an empty one.
  auto list = json::from_json<std::optional<std::vector<InclusionProof>>>("null");
  ASSERT_TRUE(list);
  EXPECT_FALSE(*list);
}

// An act's object with the members given, in this order, less those left out.
std::string act_text(std::vector<std::string_view> left_out = {}, std::string_view specie = "1") {
  const std::string keys = R"({"verifying":")" + kHash + R"(","dh":")" + kHash + R"("})";
  // Values are raw JSON, so strings carry their own quotes and numbers do not. This is what lets
  // specie be given as 1.5 or 256.
  const std::vector<std::pair<std::string_view, std::string>> members = {
      {"address", R"({"realm":{"kind":"public"},"aci":"0123abcd-4567-89ef-0123-456789abcdef"})"},
      {"numero", "0"},
      {"precedente", R"("p")"},
      {"specie", std::string(specie)},
      {"chiave", keys},
      {"riserva", "\"" + kHash + "\""},
      {"at_ms", "1"},
      {"firma_chiave", "\"" + kSig + "\""},
      {"firma_riserva", "\"" + kSig + "\""},
  };
  std::string out = "{";
  for (const auto& [key, value] : members) {
    if (std::ranges::find(left_out, key) != left_out.end()) continue;
    // A length above 1 means that a member already follows the opening brace. Testing the length
    // and not the position keeps the commas right when the first member is left out.
    if (out.size() > 1) out += ",";
    // GCC 12 at -O2 reports a false overlap when text is put before a temporary string.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    out += "\"" + std::string(key) + "\":" + value;
#pragma GCC diagnostic pop
  }
  return out + "}";
}

// One bad act fails the whole list, even after a good one. With precedente and at_ms both absent,
// the earlier member is reported. Reading checks that specie fits in a u8, so 9 is accepted and
// 256 is not.
TEST(AttoCatena, ListsAndRequiredMembersInOrder) {
  struct Case {
    std::string text;
    std::string_view error;
  };
  // GCC 12 at -O2 reports a false overlap when text is put before a temporary string.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  const Case cases[] = {
      {"null", "ok"},
      {"[]", "ok"},
      {"[" + act_text() + "]", "ok"},
      {"[" + act_text() + "," + act_text({"firma_riserva"}) + "]", "missing field `firma_riserva`"},
      {"[" + act_text({}, "0") + "," + act_text({}, "9") + "]", "ok"},
      {"[" + act_text({}, "256") + "]", "invalid value: integer `256`, expected u8"},
      {"[" + act_text({}, "1.5") + "]", "invalid type: floating point `1.5`, expected u8"},
      {"[" + act_text({"precedente", "at_ms"}) + "]", "missing field `precedente`"},
  };
#pragma GCC diagnostic pop
  for (const auto& c : cases) {
    EXPECT_EQ(error_message(json::from_json<std::optional<std::vector<AttoCatena>>>(c.text)), c.error) << c.text;
  }
}

}  // namespace
}  // namespace qv::protocol
