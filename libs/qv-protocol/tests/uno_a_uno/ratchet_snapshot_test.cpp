/*
 * Checks how a ratchet snapshot is written as JSON and read back, with hand-written texts as the
 * reference. Two sample snapshots, one with its optional members set and one nearly empty, are
 * paired with the exact text each must produce. The tests read those texts, array forms and
 * shortened variants, and compare both the snapshot obtained and the text it is written back as. A
 * table of damaged texts fixes the error message for each defect.
 */
#include <gtest/gtest.h>

#include "qv/protocol/uno_a_uno/ratchet_snapshot.hpp"
#include "wire_samples.hpp"

namespace qv::protocol {
namespace {

namespace json = qv::protocol::json;
using namespace qv::protocol::test;

// The key stays hex text inside the snapshot: the pair is repeated to give the 64 digits of 32
// bytes.
SecretString secret(std::string_view pair) {
  auto text = hex_run(pair, 32);
  return SecretString(text.begin(), text.end());
}

RatchetSnapshot full_snapshot() {
  RatchetSnapshot s;
  s.self_ratchet = secret("01");
  s.remote_ratchet = bytes32(0x02);
  s.root = secret("03");
  s.send_chain = secret("04");
  s.recv_chain = secret("05");
  // This is the largest value a u32 holds; one more, 4294967296, is refused in the malformed
  // cases.
  s.send_count = 4294967295u;
  s.recv_count = 6;
  s.previous_send_count = 7;
  s.skipped = {{hex_run("08", 32), 9, secret("0a")}};
  s.skipped_nate_ms = {1700000000000};
  s.associated_data = "abcd";
  s.kem_self = SecretString("ee");
  s.kem_advertise = Bytes{0xaa};
  // Present but empty, which must be written as an empty string and not left out like an absent
  // member.
  s.kem_out = Bytes{};
  s.kem_peer = Bytes{0xbb, 0xcc};
  s.passi = 3;
  s.sfasamento = 5;
  return s;
}
std::string full_json() {
  auto h = [](std::string_view p) { return q(hex_run(p, 32)); };
  return R"({"self_ratchet":)" + h("01") + R"(,"remote_ratchet":)" + h("02") + R"(,"root":)" + h("03") +
         R"(,"send_chain":)" + h("04") + R"(,"recv_chain":)" + h("05") +
         R"(,"send_count":4294967295,"recv_count":6,"previous_send_count":7,"skipped":[[)" + h("08") + ",9," +
         h("0a") +
         R"(]],"skipped_nate_ms":[1700000000000],"associated_data":"abcd","kem_self":"ee","kem_advertise":"aa",)"
         R"("kem_out":"","kem_peer":"bbcc","passi":3,"sfasamento":5})";
}

RatchetSnapshot bare_snapshot() {
  RatchetSnapshot s;
  s.self_ratchet = secret("01");
  s.root = secret("03");
  s.associated_data = "";
  return s;
}
// Absent values are written in two ways: the remote key and the two chains appear as null, while
// the KEM members and the time list are left out.
std::string bare_json() {
  return R"({"self_ratchet":)" + q(hex_run("01", 32)) + R"(,"remote_ratchet":null,"root":)" + q(hex_run("03", 32)) +
         R"(,"send_chain":null,"recv_chain":null,"send_count":0,"recv_count":0,"previous_send_count":0,)"
         R"("skipped":[],"associated_data":"","passi":0,"sfasamento":0})";
}

TEST(RatchetSnapshotJson, WritesAndReadsBothForms) {
  EXPECT_EQ(json::to_json(full_snapshot()), full_json());
  EXPECT_EQ(json::to_json(bare_snapshot()), bare_json());
  expect_reads_as(full_json(), full_snapshot(), full_json());
  expect_reads_as(array_form(full_json()), full_snapshot(), full_json());
  expect_reads_as(bare_json(), bare_snapshot(), bare_json());
  // Eleven elements: up to the associated data, the time list standing empty before it.
  const std::string eleven = "[" + q(hex_run("01", 32)) + ",null," + q(hex_run("03", 32)) + R"(,null,null,0,0,0,[],[],""])";
  expect_reads_as(eleven, bare_snapshot(), bare_json());
}

TEST(RatchetSnapshotJson, AbsentAndNullOptionalMembers) {
  const std::string text = R"({"self_ratchet":)" + q(hex_run("01", 32)) + R"(,"root":)" + q(hex_run("03", 32)) +
                           R"(,"send_count":0,"recv_count":0,"previous_send_count":0,"skipped":[],)"
                           R"("associated_data":"","kem_self":null,"kem_advertise":null,"kem_out":null,"kem_peer":null})";
  // Members left out and members given as null end as the same snapshot, and writing it back gives
  // the fixed form whichever was read.
  expect_reads_as(text, bare_snapshot(), bare_json());
}

TEST(RatchetSnapshotJson, Malformed) {
  // Replaces the first occurrence of from in a fresh copy, since the default argument is evaluated
  // on each call. The text must contain from: otherwise find gives npos and replace throws.
  auto with = [](std::string_view from, std::string_view to, std::string t = bare_json()) {
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  // One element short of the associated data, which has no default to fall back on.
  const std::string ten = "[" + q(hex_run("01", 32)) + ",null," + q(hex_run("03", 32)) + R"(,null,null,0,0,0,[],[]])";
  const Malformed cases[] = {
      {with(R"("remote_ratchet":null)", R"("remote_ratchet":"")"), "attesi 32 byte"},
      {with(R"("remote_ratchet":null)", R"("remote_ratchet":"0z")"), "Invalid character 'z' at position 1"},
      {with(R"("send_count":0)", R"("send_count":4294967296)"), "invalid value: integer `4294967296`, expected u32"},
      {with(R"("send_count":0)", R"("send_count":-1)"), "invalid value: integer `-1`, expected u32"},
      {with(R"("skipped":[],)", R"("skipped":[],"skipped_nate_ms":null,)"), "invalid type: null, expected a sequence"},
      {with(R"("skipped":[])", R"("skipped":[["aa",1]])"), "invalid length 2, expected a tuple of size 3"},
      {with(R"("skipped":[])", R"("skipped":[{"a":1}])"), "invalid type: map, expected a tuple of size 3"},
      {with(R"("skipped":[])", R"("skipped":[["aa",1,"bb","cc"]])"), "trailing characters"},
      {with(R"("root":)", R"("root":"x","root":)"), "duplicate field `root`"},
      {with(R"("self_ratchet":)", R"("x":)"), "missing field `self_ratchet`"},
      {with(R"(,"associated_data":"")", ""), "missing field `associated_data`"},
      {with(R"(,"passi":0)", R"(,"kem_out":"abc","passi":0)"), "Odd number of digits"},
      {ten, "invalid length 10, expected struct RatchetSnapshot with 18 elements"},
      {"7", "invalid type: integer `7`, expected struct RatchetSnapshot"},
  };
  for (const auto& c : cases) expect_fails<RatchetSnapshot>(c);
  // Key texts are not decoded here: the protocol core refuses them when it rebuilds the ratchet.
  auto lenient = json::from_json<RatchetSnapshot>(with(q(hex_run("03", 32)), R"("not hex")"));
  // The remote key and kem_out behave differently: bad hex in them already fails while the JSON is
  // read, as the table above shows.
  ASSERT_TRUE(lenient) << lenient.error().text();
  EXPECT_EQ(std::string_view(lenient->root.data(), lenient->root.size()), "not hex");
}

}  // namespace
}  // namespace qv::protocol
