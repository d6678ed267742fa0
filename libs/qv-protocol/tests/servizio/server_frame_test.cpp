/*
 * Reads server frames from JSON text through parse_server_frame and compares the outcome with a
 * built ServerFrame or with an expected error. The text builders and the value builders mirror
 * each other, so a change to one needs the same change in the other. Accepted texts go through
 * expect_frames; the table of refused ones also checks whether the error carries a position.
 * Together the tables fix which departures from the plain object form are tolerated: array form,
 * members in another order, unknown members and unknown tags.
 */
#include <gtest/gtest.h>

#include "qv/protocol/servizio/frames.hpp"
#include "wire_samples.hpp"

namespace qv::protocol {
namespace {

namespace json = qv::protocol::json;
using namespace qv::protocol::test;

// Two digits repeated 32 times give the 32 bytes an ephemeral key must have; with 33,
// MalformedFrames gets `attesi 32 byte`.
const std::string kSealed = R"({"ephemeral":")" + hex_run("e5", 32) + R"(","ciphertext":"00ff"})";
SealedEnvelope sealed_sample() { return {bytes32(0xe5), {0x00, 0xff}}; }

// Writes the members in the order the variant declares them, because array_form is applied to this
// text and an array gives its values by position alone. initial is pasted in as raw JSON, so a
// missing initial message is passed as the text "null".
std::string deliver_json(std::string_view initial) {
  return R"({"type":"deliver","message_id":"m9","from":)" + address_json() + R"(,"from_device":")" + kDevice +
         R"(","initial":)" + std::string(initial) + R"(,"envelope":)" + envelope_json() + R"(,"received_at_ms":77})";
}

// The frame that deliver_json describes. with_initial false is the expected value both for an
// initial of null and for one left out.
ServerFrame deliver_frame(bool with_initial) {
  ServerFrame::Deliver d{"m9", sample_address(), uuid(kDevice), std::nullopt, sample_envelope(), 77};
  if (with_initial) d.initial = sample_initial();
  return {d};
}

struct Reads {
  std::string text;
  ServerFrame expected;
};

// ASSERT_TRUE returns from this helper, so the first text that fails to parse skips the rest of
// its table, while a wrong value is reported and the loop goes on.
void expect_frames(const std::vector<Reads>& cases) {
  for (const auto& c : cases) {
    auto got = parse_server_frame(c.text);
    ASSERT_TRUE(got) << got.error().text() << "\n  for " << c.text;
    EXPECT_TRUE(*got == c.expected) << c.text;
  }
}

// Authenticated{{5, 6}} holds one_time_prekeys, then kem_one_time. The object text gives them in
// reverse, so names decide there, while position decides in the array [5,6]. punto keeps a text
// that is not hex, since reading the frame does not decode it.
TEST(ServerFrameJson, ReadsEveryVariantInObjectAndArrayForms) {
  using F = ServerFrame;
  // Expected from three spellings of the tag in specie: "invito", {"invito":null} and
  // {"invito":{}}.
  const Canale invito{"dg", SpecieCanale::Invito};
  // Unknown members are skipped, even when repeated, and so are names that belong to another
  // variant: a deliver frame with a string under sealed still reads. Optional members may be null,
  // absent, or cut from the end of an array. The tag may come after other members, or have its
  // first letter written as a Unicode escape.
  expect_frames({
      {R"({"type":"challenge","nonce":"abc"})", {F::Challenge{"abc"}}},
      {R"({"nonce":"abc","type":"challenge"})", {F::Challenge{"abc"}}},
      {R"(["challenge","abc"])", {F::Challenge{"abc"}}},
      {R"({"type":"authenticated","counts":{"kem_one_time":6,"one_time_prekeys":5}})", {F::Authenticated{{5, 6}}}},
      {R"(["authenticated",[5,6]])", {F::Authenticated{{5, 6}}}},
      {R"({"type":"sealed_deliver","message_id":"m","sealed":)" + kSealed +
           R"(,"received_at_ms":7,"canale":{"digest":"dg","specie":"invito"}})",
       {F::SealedDeliver{"m", sealed_sample(), 7, invito}}},
      {R"({"type":"sealed_deliver","message_id":"m","sealed":)" + kSealed +
           R"(,"received_at_ms":7,"canale":{"specie":{"invito":null},"digest":"dg"}})",
       {F::SealedDeliver{"m", sealed_sample(), 7, invito}}},
      {R"(["sealed_deliver","m",)" + kSealed + R"(,7,["dg",{"invito":{}}]])",
       {F::SealedDeliver{"m", sealed_sample(), 7, invito}}},
      {R"(["sealed_deliver","m",)" + kSealed + ",7]", {F::SealedDeliver{"m", sealed_sample(), 7, std::nullopt}}},
      {R"({"type":"sealed_deliver","message_id":"m","sealed":)" + kSealed + R"(,"received_at_ms":7,"canale":null})",
       {F::SealedDeliver{"m", sealed_sample(), 7, std::nullopt}}},
      {deliver_json(initial_json()), deliver_frame(true)},
      {array_form(deliver_json(initial_json())), deliver_frame(true)},
      {deliver_json("null"), deliver_frame(false)},
      {R"({"type":"deliver","message_id":"m9","from":)" + address_json() + R"(,"from_device":")" + kDevice +
           R"(","envelope":)" + envelope_json() + R"(,"received_at_ms":77,"sealed":"other variant"})",
       deliver_frame(false)},
      {R"(["accepted","c1","m1"])", {F::Accepted{"c1", "m1"}}},
      {R"({"type":"rifiutato","client_id":"c1","message":"dispositivo revocato"})",
       {F::Rifiutato{"c1", "dispositivo revocato"}}},
      {R"({"type":"invito_usato","digest":"d","usi":4294967295})", {F::InvitoUsato{"d", 4294967295u}}},
      {R"({"type":"valuta_parole","richiesta":"r","id":"i","punto":"not hex"})",
       {F::ValutaCodice{"r", "i", "not hex"}}},
      {R"({"type":"backlog_done","x":1,"delivered":2,"x":[]})", {F::BacklogDone{2}}},
      {R"({"type":"pong"})", {F::Pong{}}},
      {R"({"x":1,"type":"pong","nonce":"a"})", {F::Pong{}}},
      {R"(["pong"])", {F::Pong{}}},
      {R"({"type":"\u0070ong"})", {F::Pong{}}},
      {R"(["error","boom"])", {F::Error{"boom", std::nullopt}}},
      {R"({"type":"error","message":"boom","codice":null})", {F::Error{"boom", std::nullopt}}},
      {R"({"codice":"non_attivo","type":"error","message":"boom"})", {F::Error{"boom", "non_attivo"}}},
      {R"(["rientro_in_attesa",5])", {F::RientroInAttesa{5, std::nullopt}}},
      {R"({"type":"rientro_in_attesa","fino_ms":5,"message_id":"m"})", {F::RientroInAttesa{5, "m"}}},
  });
}

TEST(ServerFrameJson, UnlistedTagsReadAsIgnoto) {
  // Tags match exactly: a capital, a trailing space or an empty name gives Ignoto instead of an
  // error. Members beside an unlisted tag are not typed, so a nonce of 5 passes here while
  // challenge refuses it.
  const ServerFrame ignoto{ServerFrame::Ignoto{}};
  expect_frames({
      {R"({"type":"Pong"})", ignoto},
      {R"({"type":""})", ignoto},
      {R"({"type":"pong "})", ignoto},
      {R"({"type":"nuovo","nonce":5,"delivered":[1,2]})", ignoto},
      {R"(["nuovo"])", ignoto},
  });
}

TEST(ServerFrameJson, LargeEnvelopeReads) {
  Envelope big = sample_envelope();
  big.payload.ciphertext.resize(std::size_t{1} << 16);
  for (std::size_t i = 0; i < big.payload.ciphertext.size(); ++i) {
    // Keeps the low byte of i * 7: index 36 gives 252, and index 37 gives 259 - 256 = 3. As 7 is
    // odd, each run of 256 bytes holds every byte value once, so a shift by less than 256 bytes
    // would show in the comparison.
    big.payload.ciphertext[i] = static_cast<std::uint8_t>(i * 7);
  }
  ServerFrame::Deliver d{"m", sample_address(), uuid(kDevice), std::nullopt, big, 1};
  // The envelope is written by to_json and the rest by hand, so the frame's reader is checked
  // against the envelope's own writer.
  const std::string text = R"({"type":"deliver","message_id":"m","from":)" + address_json() + R"(,"from_device":")" +
                           kDevice + R"(","initial":null,"envelope":)" + json::to_json(big) + R"(,"received_at_ms":1})";
  auto got = parse_server_frame(text);
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_TRUE(*got == ServerFrame{d});
}

struct Fails {
  std::string text;
  std::string error;
  // Errors met while the text itself is read carry a position; those of a variant's members
  // come after it and carry none.
  bool positioned;
};

TEST(ServerFrameJson, MalformedFrames) {
  // Left open after the sealed key: each use adds the sealed value, the remaining members and the
  // closing brace.
  const std::string sealed_deliver_head = R"({"type":"sealed_deliver","message_id":"m","sealed":)";
  auto with_canale = [&](std::string_view canale) {
    return sealed_deliver_head + kSealed + R"(,"received_at_ms":7,"canale":)" + std::string(canale) + "}";
  };
  std::string deliver_array = array_form(deliver_json("null"));
  // The last comma stands just before received_at_ms, so this drops that value: five values follow
  // the tag where Deliver has six. The tag itself is not counted in these lengths, so
  // ["pong",null] has length 1.
  deliver_array = deliver_array.substr(0, deliver_array.rfind(',')) + "]";
  std::string no_envelope = deliver_json("null");
  // Removes the key together with its value; the length is right because deliver_json pastes
  // envelope_json() in unchanged.
  no_envelope.erase(no_envelope.find(R"(,"envelope":)"), std::string(R"(,"envelope":)").size() + envelope_json().size());
  std::string bad_class = deliver_json("null");
  // 10 is the length of "archived" with its quotes. Just the case of the first letter changes,
  // which is enough to make the variant unknown.
  bad_class.replace(bad_class.find(R"("archived")"), 10, R"("Archived")");
  // Where a text has two faults, the one met first is reported: a second client_id is a duplicate
  // before its wrong type matters, and a doubled ciphertext is named before the lack of ephemeral.
  // Extra array values are refused even after an unlisted tag, as in ["Pong",1], though extra
  // object members are ignored.
  const Fails cases[] = {
      {R"({"nonce":"a"})", "missing field `type`", true},
      {"[]", "missing field `type`", true},
      {R"({"type":"pong","type":"pong"})", "duplicate field `type`", true},
      {R"({"type":5})", "invalid type: integer `5`, expected variant identifier", true},
      {"[5]", "invalid type: integer `5`, expected variant identifier", true},
      {"null", "invalid type: null, expected internally tagged enum ServerFrame", true},
      {R"("pong")", "invalid type: string \"pong\", expected internally tagged enum ServerFrame", true},
      {"5", "invalid type: integer `5`, expected internally tagged enum ServerFrame", true},
      {R"({"type":"pong"} x)", "trailing characters", true},
      {R"({"type":"pong"}{"type":"pong"})", "trailing characters", true},
      {R"({"type":"deliver","envelope":{"a":}})", "expected value", true},
      {R"(["pong",null])", "invalid length 1, expected 0 elements in sequence", false},
      {R"(["Pong",1])", "invalid length 1, expected 0 elements in sequence", false},
      {R"({"type":"challenge","nonce":5})", "invalid type: integer `5`, expected a string", false},
      {R"({"type":"accepted","client_id":"c"})", "missing field `message_id`", false},
      {R"({"type":"accepted","message_id":"m"})", "missing field `client_id`", false},
      {R"({"type":"accepted","client_id":"c","client_id":5,"message_id":"m"})", "duplicate field `client_id`", false},
      {R"(["accepted","c1"])", "invalid length 1, expected struct variant ServerFrame::Accepted with 2 elements", false},
      {R"(["accepted","c1","m1","x"])", "invalid length 3, expected 2 elements in sequence", false},
      {R"({"type":"error"})", "missing field `message`", false},
      {R"(["sealed_deliver","m",)" + kSealed + R"(,7,null,1])", "invalid length 5, expected 4 elements in sequence", false},
      {deliver_array, "invalid length 5, expected struct variant ServerFrame::Deliver with 6 elements", false},
      {no_envelope, "missing field `envelope`", false},
      {bad_class, "unknown variant `Archived`, expected `none` or `archived`", false},
      {R"({"type":"invito_usato","digest":"d","usi":4294967296})", "invalid value: integer `4294967296`, expected u32", false},
      {R"({"type":"invito_usato","digest":"d","usi":-1})", "invalid value: integer `-1`, expected u32", false},
      {sealed_deliver_head + kSealed + R"(,"received_at_ms":-1})", "invalid value: integer `-1`, expected u64", false},
      {R"({"type":"backlog_done","delivered":"3"})", "invalid type: string \"3\", expected u64", false},
      {R"({"type":"authenticated","counts":{"one_time_prekeys":-1,"kem_one_time":0}})",
       "invalid value: integer `-1`, expected usize", false},
      {R"({"type":"authenticated","counts":{"one_time_prekeys":1}})", "missing field `kem_one_time`", false},
      {R"({"type":"authenticated","counts":{"one_time_prekeys":1,"one_time_prekeys":1}})",
       "duplicate field `one_time_prekeys`", false},
      {R"(["authenticated",[1]])", "invalid length 1, expected struct KeyCountResponse with 2 elements", false},
      {R"(["authenticated",[1,2,3]])", "invalid length 3, expected 2 elements in sequence", false},
      {R"(["authenticated",true])", "invalid type: boolean `true`, expected struct KeyCountResponse", false},
      {with_canale(R"({"digest":"d","specie":"Account"})"),
       "unknown variant `Account`, expected one of `account`, `invito`, `richiesta`, `permesso`", false},
      {with_canale(R"({"digest":"d","specie":{"invito":1}})"), "invalid type: integer `1`, expected unit", false},
      {with_canale(R"({"digest":"d","specie":1})"), "invalid type: integer `1`, expected string or map", false},
      {with_canale(R"({"digest":"d","specie":{}})"), "invalid value: map, expected map with a single key", false},
      {with_canale(R"({"specie":"invito"})"), "missing field `digest`", false},
      {with_canale(R"(["d"])"), "invalid length 1, expected struct Canale with 2 elements", false},
      {with_canale(R"("x")"), "invalid type: string \"x\", expected struct Canale", false},
      {sealed_deliver_head + R"({"ephemeral":")" + hex_run("e5", 33) + R"(","ciphertext":""},"received_at_ms":7})",
       "attesi 32 byte", false},
      {sealed_deliver_head + R"({"ephemeral":")" + hex_run("e5", 32) + R"(","ciphertext":"0"},"received_at_ms":7})",
       "Odd number of digits", false},
      {sealed_deliver_head + R"({"ciphertext":"","ciphertext":""},"received_at_ms":7})", "duplicate field `ciphertext`",
       false},
      {sealed_deliver_head + R"([")" + hex_run("e5", 32) + R"(","",""],"received_at_ms":7})",
       "invalid length 3, expected 2 elements in sequence", false},
  };
  for (const auto& c : cases) {
    auto got = parse_server_frame(c.text);
    // The lines below read the error, which exists only when the result holds no frame, hence
    // ASSERT and not EXPECT.
    ASSERT_FALSE(got) << "read: " << c.text;
    EXPECT_EQ(got.error().message, c.error) << c.text;
    EXPECT_EQ(got.error().has_position(), c.positioned) << c.text;
  }
}

TEST(ServerFrameJson, FractionalCountIsAnInvalidType) {
  auto got = parse_server_frame(R"({"type":"backlog_done","delivered":3.0})");
  ASSERT_FALSE(got);
  // 3.0 is whole but written as a floating-point number, and a u64 member refuses it. Only the two
  // ends of the message are compared, which leaves open how the number is printed between them.
  EXPECT_TRUE(got.error().message.starts_with("invalid type: floating point")) << got.error().message;
  EXPECT_TRUE(got.error().message.ends_with(", expected u64")) << got.error().message;
}

}  // namespace
}  // namespace qv::protocol
