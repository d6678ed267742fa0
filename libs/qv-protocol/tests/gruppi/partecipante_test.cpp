/*
 * Checks the JSON text of a ParticipantState: what is written, what is read back, and which error
 * a malformed text gives. The tests mostly start from one sample state, change its members and
 * pass it through small helpers that go between bytes and strings. One test watches freed memory
 * during a round trip for a marker cut from the secret, and another shows that the watch does see
 * a plain copy.
 */
#include "qv/protocol/gruppi/partecipante.hpp"

#include <gtest/gtest.h>

#include <string>

#include "freed_memory.hpp"
#include "record_check.hpp"

namespace qv::protocol {
namespace {

using collaudo::error_message;
using collaudo::error_text;

// Member order and spacing must be exactly what the writer gives, because GoldenForms pastes this
// text unchanged into the output it expects.
constexpr std::string_view kIdentity =
    R"({"address":{"realm":{"kind":"public"},"aci":"0123abcd-4567-89ef-0123-456789abcdef"},)"
    R"("device":"11111111-2222-3333-4444-555555555555","role":"device","label":"io"})";

json::Result<ParticipantState> parse(std::string_view text) { return parse_participant_state(as_bytes(text)); }

std::string written(const ParticipantState& s) {
  auto bytes = serialize_participant_state(s);
  return std::string(bytes.begin(), bytes.end());
}

ParticipantState sample() {
  ParticipantState s;
  s.identity = *json::from_json<MemberRef>(kIdentity);
  s.signer = "a1b2";
  // The storage is a string whose content is itself JSON; it is written as one string value, so
  // its quotation marks get escaped.
  s.storage = R"([["00","ff"]])";
  return s;
}

// An empty pubblicate is still written as [], while an empty ripiego leaves no key at all.
TEST(ParticipantState, GoldenForms) {
  ParticipantState s = sample();
  const std::string base = std::string(R"({"identity":)") + std::string(kIdentity) + R"(,"signer":"a1b2",)";
  EXPECT_EQ(written(s), base + R"("storage":"[[\"00\",\"ff\"]]","pubblicate":[]})");
  s.storage = "[]";
  s.pubblicate = {"r1"};
  s.ripiego = {{"r2", 7, true}};
  EXPECT_EQ(written(s),
            base + R"("storage":"[]","pubblicate":["r1"],"ripiego":[{"riferimento":"r2","nata_ms":7,"pubblicata":true}]})");
}

TEST(ParticipantState, StorageKeepsItsInnerTextThroughAWriteAndARead) {
  const ParticipantState s = sample();
  auto back = parse(written(s));
  ASSERT_TRUE(back) << error_text(back);
  EXPECT_EQ(*back, s);
  EXPECT_EQ(back->storage, R"([["00","ff"]])");
}

TEST(ParticipantState, OrderAndOptionalLists) {
  auto s = parse(std::string(R"({"signer":"a","storage":"[]","identity":)") + std::string(kIdentity) + "}");
  ASSERT_TRUE(s) << error_text(s);
  EXPECT_TRUE(s->pubblicate.empty());
  EXPECT_TRUE(s->ripiego.empty());
  // By position the members go identity, signer, storage, pubblicate, ripiego, and a Ripiego may
  // be an array too: here "r", 1, false.
  auto array = parse(std::string("[") + std::string(kIdentity) + R"(,"a","[]",[],[["r",1,false]]])");
  ASSERT_TRUE(array) << error_text(array);
  EXPECT_EQ(array->ripiego, (std::vector<Ripiego>{{"r", 1, false}}));
  auto empty_list = parse(std::string(R"({"signer":"a","storage":"[]","ripiego":[],"identity":)") +
                          std::string(kIdentity) + "}");
  ASSERT_TRUE(empty_list) << error_text(empty_list);
}

TEST(ParticipantState, MalformedInputs) {
  const std::string id(kIdentity);
  struct Case {
    std::string text;
    std::string_view error;
  };
  // A list may be absent but not null. In array form the reported length is the number of elements
  // found before a required one was lacking. The last case shows that three elements are enough,
  // since the reader gets as far as the stray x. 1e3 is refused for nata_ms although its value is
  // whole.
  const Case cases[] = {
      {R"({"signer":"a","storage":"[]"})", "missing field `identity`"},
      {R"({"identity":)" + id + R"(,"storage":"[]"})", "missing field `signer`"},
      {R"({"identity":)" + id + R"(,"signer":"a"})", "missing field `storage`"},
      {R"({"identity":)" + id + R"(,"signer":"a","signer":"b","storage":"[]"})", "duplicate field `signer`"},
      {R"({"identity":)" + id + R"(,"signer":"a","storage":"[]","ripiego":null})",
       "invalid type: null, expected a sequence"},
      {R"({"identity":)" + id + R"(,"signer":"a","storage":"[]","pubblicate":null})",
       "invalid type: null, expected a sequence"},
      {R"({"identity":)" + id + R"(,"signer":null,"storage":"[]"})", "invalid type: null, expected a string"},
      {"[]", "invalid length 0, expected struct ParticipantState with 5 elements"},
      {"[" + id + "]", "invalid length 1, expected struct ParticipantState with 5 elements"},
      {"[" + id + R"(,"a"])", "invalid length 2, expected struct ParticipantState with 5 elements"},
      {"[" + id + R"(,"a","[]",[],[["r",1]]])", "invalid length 2, expected struct Ripiego with 3 elements"},
      {"[" + id + R"(,"a","[]",[],[{"riferimento":"r","nata_ms":1}]])", "missing field `pubblicata`"},
      {"[" + id + R"(,"a","[]",[],[{"riferimento":"r","nata_ms":-1,"pubblicata":true}]])",
       "invalid value: integer `-1`, expected u64"},
      {"[" + id + R"(,"a","[]",[],[{"riferimento":"r","nata_ms":1e3,"pubblicata":true}]])",
       "invalid type: floating point `1000`, expected u64"},
      {"[" + id + R"(,"a","[]"] x)", "trailing characters"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_message(parse(c.text)), c.error) << c.text;
}

// The secret material in hex, long enough that the writer's and the reader's buffers grow.
std::string secret_hex() {
  std::string out;
  // 12 characters 200 times give 2400. The text repeats every 6 characters, so a run of 53 or more
  // of them holds the 48-character marker wherever it starts.
  for (int i = 0; i < 200; ++i) out += "5ec7e75ec7e7";
  return out;
}

TEST(ParticipantState, LeavesNoCopyOfItsSecretsInFreedMemory) {
  const std::string hex = secret_hex();
  ParticipantState s = sample();
  s.signer = SecretString(hex.begin(), hex.end());
  // The storage text has quotation marks, which the reader unescapes into its own buffer.
  s.storage = SecretString("[[\"00\",\"") + SecretString(hex.begin(), hex.end()) + "\"]]";
  // The plain strings hex and marker outlive the round trip, and the temporaries used to build s
  // are gone before it begins.
  const std::string marker = hex.substr(0, 48);

  auto back = collaudo::watched_round_trip(
      marker, [&] { return serialize_participant_state(s); },
      [](const SecretBytes& text) { return parse_participant_state(text); });
  ASSERT_TRUE(back) << error_text(back);
  EXPECT_EQ(*back, s);
}

// The control for the test above: at 2400 characters the copy has to live on the heap, and leaving
// its block frees it unwiped while the watch still exists.
TEST(FreedMemoryWatch, SeesAnUnwipedCopy) {
  const std::string hex = secret_hex();
  collaudo::FreedMemoryWatch watch(hex.substr(0, 48));
  { std::string copy = hex; }
  EXPECT_GT(watch.hits(), 0);
}

}  // namespace
}  // namespace qv::protocol
