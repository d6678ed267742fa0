/*
 * Reads and writes prekeys and whole prekey bundles as JSON, and pins the error messages for
 * malformed input. The texts are put together from small pieces at the top, so the same signed and
 * one-time keys appear alone and inside a bundle. Objects and positional arrays are both accepted
 * on reading, while writing gives the object form. The malformed cases are mostly made by cutting
 * or replacing part of a good text.
 */
#include <gtest/gtest.h>

#include "qv/protocol/uno_a_uno/prekeys.hpp"
#include "wire_samples.hpp"

namespace qv::protocol {
namespace {

namespace json = qv::protocol::json;
using namespace qv::protocol::test;

const std::string kPub = hex_run("70", 32);
const std::string kSig = hex_run("71", 64);

// The id is the largest that 32 bits can hold; one more, 4294967296, is among the malformed cases.
const std::string kSigned = R"({"id":4294967295,"public":")" + kPub + R"(","signature":")" + kSig + R"("})";
const std::string kOneTime = R"({"id":7,"public":")" + kPub + R"("})";
// Takes the key as hex of whatever length, so callers can pass a full key, an empty one or a
// single odd digit.
std::string kem_json(std::string_view pub_hex, bool last_resort) {
  return R"({"id":9,"public":")" + std::string(pub_hex) + R"(","signature":")" + kSig + R"(","last_resort":)" +
         (last_resort ? "true" : "false") + "}";
}

TEST(PreKeyJson, WritesAndReadsEachKind) {
  const SignedPreKey signed_key{4294967295u, bytes32(0x70), bytes64(0x71)};
  EXPECT_EQ(json::to_json(signed_key), kSigned);
  expect_reads_as(kSigned, signed_key, kSigned);
  expect_reads_as(array_form(kSigned), signed_key, kSigned);

  const OneTimePreKey one_time{7, bytes32(0x70)};
  expect_reads_as(kOneTime, one_time, kOneTime);
  // The positional form written by hand: the id, then the key, without member names.
  expect_reads_as(R"([7,")" + kPub + R"("])", one_time, kOneTime);

  // A 1184-byte key, and the written false flag.
  const KemPreKey kem{9, Bytes(1184, 0x72), bytes64(0x71), false};
  const std::string kem_text = kem_json(hex_run("72", 1184), false);
  EXPECT_EQ(json::to_json(kem), kem_text);
  expect_reads_as(kem_text, kem, kem_text);
  expect_reads_as(array_form(kem_text), kem, kem_text);
  // An empty key is accepted: reading JSON does not check the length of a KEM key, unlike the 32
  // and 64 bytes demanded of the other keys and the signatures.
  expect_reads_as(kem_json("", true), KemPreKey{9, {}, bytes64(0x71), true}, kem_json("", true));
}

TEST(PreKeyJson, Malformed) {
  // The last row lacks the key and the signature too, yet the repeated id is what gets reported:
  // duplicates are caught while reading, missing members at the end.
  const Malformed signed_cases[] = {
      {R"({"id":1,"public":")" + kPub + R"(","signature":")" + hex_run("71", 63) + R"("})", "attesi 64 byte"},
      {R"({"id":1,"public":")" + hex_run("70", 31) + R"(","signature":")" + kSig + R"("})", "attesi 32 byte"},
      {R"({"id":4294967296,"public":")" + kPub + R"(","signature":")" + kSig + R"("})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"id":1,"public":")" + kPub + R"("})", "missing field `signature`"},
      {R"({"id":1,"id":1})", "duplicate field `id`"},
  };
  for (const auto& c : signed_cases) expect_fails<SignedPreKey>(c);
  // In the array form a third element is one too many, and the complaint is about what trails, not
  // about a type.
  const Malformed one_time_cases[] = {
      {R"([7,")" + kPub + R"(",1])", "trailing characters"},
      {R"({"public":")" + kPub + R"("})", "missing field `id`"},
  };
  for (const auto& c : one_time_cases) expect_fails<OneTimePreKey>(c);
  std::string no_flag = kem_json("00", true);
  // The 19 characters are the comma, the quoted name, the colon and "true"; the flag has no
  // default when absent.
  no_flag.erase(no_flag.find(R"(,"last_resort":true)"), 19);
  std::string flag_text = kem_json("00", true);
  // Finds the flag and nothing else, since the hex before it cannot contain "true". The quotes
  // make it a string, which is not converted to a boolean.
  flag_text.replace(flag_text.find("true"), 4, R"("true")");
  const Malformed kem_cases[] = {
      {no_flag, "missing field `last_resort`"},
      {flag_text, "invalid type: string \"true\", expected a boolean"},
      {kem_json("0", true), "Odd number of digits"},
  };
  for (const auto& c : kem_cases) expect_fails<KemPreKey>(c);
}

// The one-time key is pasted in as raw JSON, so "null" can take the place of an object.
std::string bundle_json(std::string_view one_time) {
  return R"({"address":)" + address_json() + R"(,"device":")" + kDevice + R"(","identity":)" + identity_json() +
         R"(,"signed_prekey":)" + kSigned + R"(,"one_time_prekey":)" + std::string(one_time) + R"(,"kem_prekey":)" +
         kem_json("00", true) + "}";
}

TEST(PreKeyBundleJson, ReadsWithAndWithoutOneTimeKey) {
  const PreKeyBundle with_key{sample_address(),
                              uuid(kDevice),
                              sample_identity(),
                              {4294967295u, bytes32(0x70), bytes64(0x71)},
                              OneTimePreKey{7, bytes32(0x70)},
                              {9, {0}, bytes64(0x71), true}};
  PreKeyBundle without = with_key;
  without.one_time_prekey.reset();
  expect_reads_as(bundle_json(kOneTime), with_key, bundle_json(kOneTime));
  expect_reads_as(array_form(bundle_json(kOneTime)), with_key, bundle_json(kOneTime));
  expect_reads_as(bundle_json("null"), without, bundle_json("null"));
  std::string missing = bundle_json("null");
  // Removes the member whole, 23 characters with its comma. Absent and null read as the same
  // bundle, and writing it back gives null.
  missing.erase(missing.find(R"(,"one_time_prekey":null)"), 23);
  expect_reads_as(missing, without, bundle_json("null"));

  // GCC 12 at -O2 reports a false overlap when text is put before a temporary string.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  auto list = json::from_json<std::vector<PreKeyBundle>>("[" + bundle_json("null") + "," + bundle_json(kOneTime) + "]");
#pragma GCC diagnostic pop
  ASSERT_TRUE(list) << list.error().text();
  // The order of the list is kept, and a bundle without a one-time key does not affect the one
  // after it.
  EXPECT_EQ(*list, (std::vector<PreKeyBundle>{without, with_key}));
  auto empty = json::from_json<std::vector<PreKeyBundle>>("[]");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(PreKeyBundleJson, Malformed) {
  std::string no_kem = bundle_json("null");
  // Cuts from the last member to the end of the text, which takes the closing brace along; the
  // next line puts it back.
  no_kem.erase(no_kem.find(R"(,"kem_prekey")"));
  no_kem += "}";
  std::string five = array_form(bundle_json("null"));
  // The KEM prekey is the last nested array, so the last ",[" marks where it starts. Cutting there
  // leaves five of the six elements.
  five = five.substr(0, five.rfind(",[")) + "]";
  const Malformed cases[] = {
      {no_kem, "missing field `kem_prekey`"},
      {five, "invalid length 5, expected struct PreKeyBundle with 6 elements"},
  };
  for (const auto& c : cases) expect_fails<PreKeyBundle>(c);
  // Null is not an empty list: "[]" reads as empty, null is an error.
  auto kem_list = json::from_json<std::vector<KemPreKey>>("null");
  ASSERT_FALSE(kem_list);
  EXPECT_EQ(kem_list.error().message, "invalid type: null, expected a sequence");
}

}  // namespace
}  // namespace qv::protocol
