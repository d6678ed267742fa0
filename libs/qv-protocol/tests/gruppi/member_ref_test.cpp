/*
 * Checks how a member reference is written and read, with its optional parts present and absent,
 * in object and array form, and which messages malformed input gives. One builder makes the value
 * and another its expected text, so the two must change together.
 */
#include <gtest/gtest.h>

#include "qv/protocol/gruppi/member_ref.hpp"
#include "wire_samples.hpp"

namespace qv::protocol {
namespace {

namespace json = qv::protocol::json;
using namespace qv::protocol::test;

// The initializers are positional and follow the order of the array form: the four empty ones are
// identity, access_key, display and legame.
MemberRef bare_ref(MemberRole role) {
  return {sample_address(), uuid(kDevice), std::nullopt, std::nullopt, role, "Ada", std::nullopt, std::nullopt};
}
// Lists only the four keys that are written when the optional members are empty; null is not
// written for them.
std::string bare_json(std::string_view role) {
  return R"({"address":)" + address_json() + R"(,"device":")" + std::string(kDevice) + R"(","role":")" + std::string(role) +
         R"(","label":"Ada"})";
}

TEST(MemberRefJson, LeavesOutWhatIsNone) {
  MemberRef full = bare_ref(MemberRole::Device);
  full.identity = sample_identity();
  full.access_key = "k";
  full.display = "Ada L.";
  full.legame = "b1";
  const std::string full_text = R"({"address":)" + address_json() + R"(,"device":")" + std::string(kDevice) + R"(","identity":)" +
                                identity_json() +
                                R"(,"access_key":"k","role":"device","label":"Ada","display":"Ada L.","legame":"b1"})";
  EXPECT_EQ(json::to_json(full), full_text);
  expect_reads_as(full_text, full, full_text);
  expect_reads_as(array_form(full_text), full, full_text);

  expect_reads_as(bare_json("archive"), bare_ref(MemberRole::Archive), bare_json("archive"));
  // The two nulls hold the places of identity and access_key so that role stays at index 4;
  // display and legame at the end can be dropped. The object form of the role is written back as
  // the plain string.
  const std::string six = "[" + address_json() + ",\"" + std::string(kDevice) + R"(",null,null,{"device":null},"Ada"])";
  expect_reads_as(six, bare_ref(MemberRole::Device), bare_json("device"));

  // Object and array elements may be mixed in one list.
  auto list = json::parse_value("[" + bare_json("device") + "," + array_form(full_text) + "]");
  ASSERT_TRUE(list);
  auto refs = json::from_value<std::vector<MemberRef>>(*list, json::ValueForm::Parsed);
  ASSERT_TRUE(refs) << refs.error().text();
  EXPECT_EQ(*refs, (std::vector<MemberRef>{bare_ref(MemberRole::Device), full}));
}

TEST(MemberRefJson, Malformed) {
  std::string no_label = bare_json("device");
  // The label entry with its leading comma is 14 characters, so the remaining text is still valid
  // JSON and the missing key is the sole fault.
  no_label.erase(no_label.find(R"(,"label":"Ada")"), 14);
  const Malformed cases[] = {
      {no_label, "missing field `label`"},
      {bare_json("owner"), "unknown variant `owner`, expected `device` or `archive`"},
      {"[" + address_json() + ",\"" + std::string(kDevice) + "\"]", "invalid length 4, expected struct MemberRef with 8 elements"},
      {"[" + address_json() + ",\"" + std::string(kDevice) + R"(",null,null,"device"])",
       "invalid length 5, expected struct MemberRef with 8 elements"},
  };
  for (const auto& c : cases) expect_fails<MemberRef>(c);
  std::string bad_role = bare_json("device");
  // Replaces the 15 characters of the role entry; the object form requires null as its value, so
  // true is refused.
  bad_role.replace(bad_role.find(R"("role":"device")"), 15, R"("role":{"device":true})");
  auto got = json::from_json<MemberRef>(bad_role);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "invalid type: boolean `true`, expected unit");
}

}  // namespace
}  // namespace qv::protocol
