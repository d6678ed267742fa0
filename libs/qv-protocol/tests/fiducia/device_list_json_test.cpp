/*
 * Checks the JSON form of signed device lists and of Cofirma against text assembled by hand, in
 * both directions. The sample builders and the matching text builders describe the same values, so
 * a changed field must be changed in both. Reading accepts an object or its array form, while
 * writing produces the object form with a fixed field order. The signatures here are filler bytes,
 * which shows that parsing checks their length but does not verify them.
 */
#include <gtest/gtest.h>

#include "qv/protocol/fiducia/device_list.hpp"
#include "wire_samples.hpp"

namespace qv::protocol {
namespace {

namespace json = qv::protocol::json;
using namespace qv::protocol::test;

const std::string kSecond = "aaaaaaaa-bbbb-cccc-dddd-000000000002";

// The two entries cover both states of the optional revocation time, and the second name contains
// quotes so that escaping is exercised. The flag decides whether the list carries its optional
// second signature.
SignedDeviceList sample_list(bool with_capacita) {
  SignedDeviceList l;
  l.address = sample_address();
  l.epoch = 4;
  l.devices = {
      {uuid(kDevice), sample_identity(), "portatile", 1000, std::nullopt, 1, 6},
      {uuid(kSecond), sample_identity(), "vecchio \"telefono\"", 900, 950, 0, 0},
  };
  l.issued_at_ms = 2000;
  l.signature = bytes64(0x61);
  if (with_capacita) l.firma_capacita = bytes64(0x62);
  return l;
}
// Gives the exact text expected for sample_list with the same flag. An absent revocation time is
// written as null, but an absent firma_capacita is left out altogether.
std::string list_json(bool with_capacita) {
  return R"({"address":)" + address_json() + R"(,"epoch":4,"devices":[{"id":")" + kDevice + R"(","identity":)" +
         identity_json() + R"(,"name":"portatile","added_at_ms":1000,"revoked_at_ms":null,"specie":1,"capacita":6},)"
         R"({"id":")" + kSecond + R"(","identity":)" + identity_json() +
         R"(,"name":"vecchio \"telefono\"","added_at_ms":900,"revoked_at_ms":950,"specie":0,"capacita":0}],)"
         R"("issued_at_ms":2000,"signature":")" + hex_run("61", 64) + "\"" +
         (with_capacita ? R"(,"firma_capacita":")" + hex_run("62", 64) + "\"" : "") + "}";
}

TEST(SignedDeviceListJson, WritesAndReadsBothForms) {
  for (bool capacita : {true, false}) {
    EXPECT_EQ(signed_device_list_to_json(sample_list(capacita)), list_json(capacita));
    for (const auto& text : {list_json(capacita), array_form(list_json(capacita))}) {
      // Whitespace after the value is accepted; the Malformed test shows that other trailing text
      // is not.
      auto got = parse_signed_device_list(text + " \n");
      ASSERT_TRUE(got) << got.error().text() << "\n  for " << text;
      EXPECT_TRUE(*got == sample_list(capacita));
    }
  }
  std::string peer = list_json(false);
  // The insertion point is just before the closing brace. A null firma_capacita from a peer must
  // read the same as a missing one.
  peer.insert(peer.size() - 1, R"(,"firma_capacita":null)");
  auto got = parse_signed_device_list(peer);
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_FALSE(got->firma_capacita);
}

TEST(SignedDeviceListJson, EntryDefaultsAndEmptyList) {
  // The entry leaves out revoked_at_ms, specie and capacita. They read as none, 0 and 0, and
  // writing the entry again spells all three out.
  const std::string entry = R"({"id":")" + kDevice + R"(","identity":)" + identity_json() +
                            R"(,"name":"n","added_at_ms":1})";
  const DeviceEntry expected{uuid(kDevice), sample_identity(), "n", 1, std::nullopt, 0, 0};
  const std::string written = R"({"id":")" + kDevice + R"(","identity":)" + identity_json() +
                              R"(,"name":"n","added_at_ms":1,"revoked_at_ms":null,"specie":0,"capacita":0})";
  expect_reads_as(entry, expected, written);

  SignedDeviceList empty = sample_list(false);
  empty.devices.clear();
  const std::string text = signed_device_list_to_json(empty);
  EXPECT_NE(text.find(R"("devices":[],)"), std::string::npos);
  auto back = parse_signed_device_list(text);
  ASSERT_TRUE(back);
  EXPECT_TRUE(*back == empty);
}

TEST(SignedDeviceListJson, Malformed) {
  // Replaces the first match only, so an identity edit hits the first device. If the pattern is
  // absent, find returns npos and replace throws, so a case cannot go on with unchanged text.
  auto with = [](std::string text, std::string_view from, std::string_view to) {
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const std::string l = list_json(true);
  // Each case makes one edit to a valid list, so the expected message belongs to that edit. For
  // instance, 256 is one above the largest u8, and 63 or 65 bytes miss the required 64 from either
  // side. Renaming devices reports the missing field, not the unknown name "x".
  const Malformed cases[] = {
      {with(l, R"("specie":1)", R"("specie":256)"), "invalid value: integer `256`, expected u8"},
      {with(l, hex_run("61", 64), hex_run("61", 63)), "attesi 64 byte"},
      {with(l, hex_run("62", 64), hex_run("62", 65)), "attesi 64 byte"},
      {with(l, R"("name":"portatile",)", ""), "missing field `name`"},
      {with(l, R"("epoch":4,)", R"("epoch":4,"epoch":4,)"), "duplicate field `epoch`"},
      {with(l, R"("issued_at_ms":2000,)", ""), "missing field `issued_at_ms`"},
      {with(l, R"("devices":[)", R"("x":[)"), "missing field `devices`"},
      {with(l, hex_run("5b", 32), hex_run("5b", 31)), "attesi 32 byte"},
      {l + "x", "trailing characters"},
  };
  for (const auto& c : cases) {
    auto got = parse_signed_device_list(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error().message, c.error) << c.text;
  }
}

TEST(CofirmaJson, BothForms) {
  const Cofirma c{uuid(kDevice), bytes64(0x63)};
  const std::string text = R"({"device":")" + kDevice + R"(","firma":")" + hex_run("63", 64) + R"("})";
  EXPECT_EQ(json::to_json(c), text);
  expect_reads_as(text, c, text);
  expect_reads_as(array_form(text), c, text);
  // In the array form the elements stand for fields by position, so a short array is reported by
  // its length, whereas a short object is reported by the name of the missing field.
  const Malformed cases[] = {
      {R"({"device":")" + kDevice + R"("})", "missing field `firma`"},
      {R"({"device":")" + kDevice + R"(","firma":"00"})", "attesi 64 byte"},
      {"[\"" + kDevice + "\"]", "invalid length 1, expected struct Cofirma with 2 elements"},
  };
  for (const auto& m : cases) expect_fails<Cofirma>(m);
}

}  // namespace
}  // namespace qv::protocol
