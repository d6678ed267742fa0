/*
 * Checks the JSON of the key transparency replies: log entries, label histories, auditor heads and
 * key bundles. Small builders nest into one another, so entry_json supplies the entry inside both
 * the history and the bundle reply, and sample_entry is the value it must read as. Most accepted
 * cases compare the text, the value and the text written back. The optional members are where the
 * replies differ: a history omits absent ones, while a key bundle writes null.
 */
#include <gtest/gtest.h>

#include <string>

#include "qv/protocol/fiducia/kt_risposte.hpp"
#include "wire_samples.hpp"

namespace qv::protocol {
namespace {

using test::bytes32;
using test::bytes64;
using test::hex_run;
using test::kAci;

// The same 32 bytes that sample_entry builds with bytes32(0x5c). The two must change together or
// the comparisons below fail.
const std::string kIdentity = hex_run("5c", 32);

// The value is raw JSON and needs its own quotes when it is a string, which is why the default is
// "ada" with the quotes included.
std::string entry_json(std::string_view species = "username", std::string_view value = R"("ada")") {
  return R"({"label":{"species":")" + std::string(species) + R"(","value":)" + std::string(value) +
         R"(},"identity":")" + kIdentity + R"(","added_at_ms":12})";
}
// The struct takes the identity first and the label second, while the JSON is written with the
// label first. The array form follows the JSON order.
LogEntry sample_entry() { return {bytes32(0x5c), kt_username_label("ada"), 12}; }

TEST(LogEntry, WrittenLabelFirstAndReadFromEitherForm) {
  const auto golden = entry_json();
  test::expect_reads_as(golden, sample_entry(), golden);
  // Shuffles the members and gives the label as an array inside an object. The two forms may be
  // mixed, and writing still returns the golden text.
  test::expect_reads_as(R"({"added_at_ms":12,"identity":")" + kIdentity + R"(","label":["username","ada"]})",
                        sample_entry(), golden);
  test::expect_reads_as(test::array_form(golden), sample_entry(), golden);

  // In the "ACI" case the UUID is valid and only the letter case of the species is wrong, so
  // variant names are matched exactly. The last case puts a comma after a complete entry, which
  // must not be ignored.
  const test::Malformed cases[] = {
      {R"({"label":{"species":"username","value":"ada"},"identity":")" + kIdentity + R"("})",
       "missing field `added_at_ms`"},
      {R"({"identity":")" + kIdentity + R"(","added_at_ms":12})", "missing field `label`"},
      {entry_json("ACI", "\"" + kAci + "\""),
       "unknown variant `ACI`, expected one of `aci`, `e164`, `username`, `tenant_handle`"},
      {entry_json("phone"), "unknown variant `phone`, expected one of `aci`, `e164`, `username`, `tenant_handle`"},
      {R"({"label":{"species":"e164","value":"+39"},"identity":")" + hex_run("5c", 31) + R"(","added_at_ms":1})",
       "attesi 32 byte"},
      {R"({"label":{"species":"e164"},"identity":")" + kIdentity + R"(","added_at_ms":1})", "missing field `value`"},
      {R"([{"species":"e164","value":"+39"},")" + kIdentity + R"("])",
       "invalid length 2, expected struct LogEntry with 3 elements"},
      {entry_json() + ",", "trailing characters"},
  };
  for (const auto& c : cases) test::expect_fails<LogEntry>(c);
}

// The tail goes in just before the closing brace, so it has to start with its own comma. Each
// entry is a pair of position and log entry.
std::string history_json(std::string_view tail = "") {
  return R"({"label":{"species":"aci","value":")" + kAci + R"("},"entries":[[4,)" + entry_json() +
         R"(]],"root":"ab","size":9)" + std::string(tail) + "}";
}

TEST(KtHistoryResponse, ProofsAndActsAreOptional) {
  KtHistoryResponse want;
  want.label = {KtLabel::Aci{test::uuid(kAci)}};
  want.entries = {{4, sample_entry()}};
  want.root = "ab";
  want.size = 9;
  // An absent prove or atti is left out when written. Null reads as the same absent value, so it
  // disappears on the way back.
  test::expect_reads_as(history_json(), want, history_json());
  test::expect_reads_as(history_json(R"(,"prove":null,"atti":null)"), want, history_json());

  want.prove = std::vector<InclusionProof>{{4, 9, {bytes32(0x01)}}};
  // An empty list is not the same as an absent one: it is written as "atti":[] and must survive
  // the round trip.
  want.atti = std::vector<AttoCatena>{};
  const auto with = history_json(R"(,"prove":[{"index":4,"tree_size":9,"path":[")" + hex_run("01", 32) +
                                 R"("]}],"atti":[])");
  test::expect_reads_as(with, want, with);

  // The third case swaps the four characters [[4, for [[-4, to make the position negative, which a
  // u64 refuses. The fourth has a pair with only its first half.
  const test::Malformed cases[] = {
      {R"({"label":{"species":"aci","value":")" + kAci + R"("},"entries":[],"root":"ab"})", "missing field `size`"},
      {R"({"entries":[],"root":"ab","size":1})", "missing field `label`"},
      {history_json().replace(history_json().find("[[4,"), 4, "[[-4,"),
       "invalid value: integer `-4`, expected u64"},
      {R"({"label":{"species":"aci","value":")" + kAci + R"("},"entries":[[4]],"root":"ab","size":1})",
       "invalid length 1, expected a tuple of size 2"},
      {history_json(R"(,"prove":{})"), "invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) test::expect_fails<KtHistoryResponse>(c);
}

std::string head_json() {
  return R"({"size":5,"root":"r","observed_at_ms":6,"signature":")" + hex_run("07", 64) + R"("})";
}

TEST(SthResponse, HeadsArePairsOfAuditorKeyAndHead) {
  const std::string golden = R"({"size":3,"heads":[[")" + hex_run("aa", 32) + R"(",)" + head_json() + "]]}";
  // Each head is a two-element array of the auditor's 32-byte key and the signed head, not an
  // object with named members.
  SthResponse want{3, {{bytes32(0xaa), SignedTreeHead{5, "r", 6, bytes64(0x07)}}}};
  test::expect_reads_as(golden, want, golden);
  // An unknown member is skipped and not written back, and an empty list of heads is valid. A null
  // in its place is refused below.
  test::expect_reads_as(R"({"heads":[],"size":3,"other":1})", SthResponse{3, {}}, R"({"size":3,"heads":[]})");

  const test::Malformed cases[] = {
      {R"({"heads":[]})", "missing field `size`"},
      {R"({"size":3})", "missing field `heads`"},
      {R"({"size":3,"heads":[[")" + hex_run("aa", 31) + R"(",)" + head_json() + "]]}", "attesi 32 byte"},
      {R"({"size":3,"heads":[[")" + hex_run("aa", 32) + R"("]]})", "invalid length 1, expected a tuple of size 2"},
      {R"({"size":3,"heads":null})", "invalid type: null, expected a sequence"},
  };
  for (const auto& c : cases) test::expect_fails<SthResponse>(c);
}

std::string device_list_json() {
  return R"({"address":)" + test::address_json() + R"(,"epoch":1,"devices":[],"issued_at_ms":2,"signature":")" +
         hex_run("c3", 64) + R"("})";
}
// The tail must bring its own leading comma, as access_key does below. The bundle list is empty,
// so the cases deal only with the members around it.
std::string bundle_reply(std::string_view tail = "") {
  return R"({"bundles":[],"kt_entry":)" + entry_json() + R"(,"kt_proof":{"index":0,"tree_size":1,"path":[]},)" +
         R"("kt_root":"rr","device_list":)" + device_list_json() + std::string(tail) + "}";
}

TEST(KeyBundleResponse, AccessKeyMayBeNullOrMissing) {
  KeyBundleResponse want;
  want.kt_entry = sample_entry();
  want.kt_proof = {0, 1, {}};
  want.kt_root = "rr";
  want.device_list.address = test::sample_address();
  want.device_list.epoch = 1;
  want.device_list.issued_at_ms = 2;
  want.device_list.signature = bytes64(0xc3);
  // Unlike the optional members of a history, an absent access key is written out as null. A reply
  // without the member therefore comes back longer than it was read.
  const auto written_none = bundle_reply(R"(,"access_key":null)");
  test::expect_reads_as(bundle_reply(), want, written_none);
  test::expect_reads_as(written_none, want, written_none);
  want.access_key = "chiave";
  test::expect_reads_as(bundle_reply(R"(,"access_key":"chiave")"), want, bundle_reply(R"(,"access_key":"chiave")"));

  // With several members absent the first in order is named, so an object with only kt_entry
  // reports `bundles`. The last case replaces 10 characters, the eight letters of username and its
  // two quotes, in the label of the nested entry.
  const test::Malformed cases[] = {
      {R"({"kt_entry":)" + entry_json() + "}", "missing field `bundles`"},
      {R"({"bundles":[],"kt_entry":)" + entry_json() + R"(,"kt_root":"rr","device_list":)" + device_list_json() +
           "}",
       "missing field `kt_proof`"},
      {bundle_reply(R"(,"access_key":5)"), "invalid type: integer `5`, expected a string"},
      {bundle_reply().replace(bundle_reply().find("\"username\""), 10, "\"nome\""),
       "unknown variant `nome`, expected one of `aci`, `e164`, `username`, `tenant_handle`"},
  };
  for (const auto& c : cases) test::expect_fails<KeyBundleResponse>(c);
}

}  // namespace
}  // namespace qv::protocol
