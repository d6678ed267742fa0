/*
 * Checks how client frames are written to JSON and read back, from text and from held values.
 * Builder functions come in pairs, one making a frame and the other its exact text, and `goldens`
 * joins them into the table for the round trip. The remaining tests start from the same texts and
 * cut or replace pieces of them, so a change to a builder must be made in both halves and may also
 * shift the edits below.
 */
#include <gtest/gtest.h>

#include "qv/protocol/servizio/frames.hpp"
#include "wire_samples.hpp"

namespace qv::protocol {
namespace {

namespace json = qv::protocol::json;
using namespace qv::protocol::test;

using F = ClientFrame;

// Hex text of 64 bytes of 0x51, the counterpart of `bytes64(0x51)` in `authenticate`; the two must
// change together.
const std::string kSig = hex_run("51", 64);
const std::string kIdem = "00112233445566778899aabbccddeeff";

// With `full` false both trailing optionals stay empty; with it true they are set to the values
// that `authenticate_json` spells out.
ClientFrame authenticate(bool full) {
  F::Authenticate a{sample_address(), uuid(kDevice), bytes64(0x51), std::nullopt, std::nullopt};
  if (full) {
    a.generazione = GenerazionePresentata{3, bytes64(0x52)};
    a.catena_account = 1;
  }
  return {a};
}
std::string authenticate_json(bool full) {
  std::string out = R"({"type":"authenticate","address":)" + address_json() + R"(,"device":")" + kDevice +
                    R"(","signature":")" + kSig + "\"";
  // Empty optionals are left out here, not written as null.
  if (full) out += R"(,"generazione":{"numero":3,"firma":")" + hex_run("52", 64) + R"("},"catena_account":1)";
  return out + "}";
}

// The full frame gives `urgente` and `sveglia` the opposite of their bare values, so that a reader
// which ignored them would be noticed.
ClientFrame send(bool full) {
  F::Send s{"c", sample_address(), uuid(kDevice), std::nullopt, bare_envelope(), false, true, std::nullopt};
  if (full) {
    s.initial = sample_initial();
    s.envelope = sample_envelope();
    s.urgente = true;
    s.sveglia = false;
    s.idempotenza = kIdem;
  }
  return {s};
}
std::string send_json(bool full) {
  std::string head = R"({"type":"send","client_id":"c","to":)" + address_json() + R"(,"to_device":")" + kDevice + "\"";
  if (full) {
    return head + R"(,"initial":)" + initial_json() + R"(,"envelope":)" + envelope_json() +
           R"(,"urgente":true,"sveglia":false,"idempotenza":")" + kIdem + R"("})";
  }
  // The writer's rules differ by member: an empty `initial` is written as null, a false `urgente`
  // and an empty `idempotenza` are left out, and `sveglia` is written even at its default of true.
  return head + R"(,"initial":null,"envelope":)" + bare_envelope_json() + R"(,"sveglia":true})";
}

struct Golden {
  ClientFrame frame;
  std::string text;
  // Whether every member is written, so that the array form lines up.
  bool complete;
};

// The bare send frame is marked incomplete because `urgente` is missing from the middle: as an
// array, the value of `sveglia` would slide into its place. The bare authenticate frame lacks only
// members at the end, so its array form still lines up.
std::vector<Golden> goldens() {
  return {
      {authenticate(true), authenticate_json(true), true},
      {authenticate(false), authenticate_json(false), true},
      {send(true), send_json(true), true},
      {send(false), send_json(false), false},
      {{F::Ack{"m1"}}, R"({"type":"ack","message_id":"m1"})", true},
      {{F::CodiceValutato{"r", "i", std::nullopt}}, R"({"type":"parole_valutate","richiesta":"r","id":"i","punto":null})",
       true},
      {{F::CodiceValutato{"r", "i", hex_run("ab", 32)}},
       R"({"type":"parole_valutate","richiesta":"r","id":"i","punto":")" + hex_run("ab", 32) + R"("})", true},
      {{F::Ping{}}, R"({"type":"ping"})", true},
  };
}

TEST(ClientFrameJson, WritesAndReadsBackEveryVariant) {
  for (const auto& g : goldens()) {
    EXPECT_EQ(client_frame_to_json(g.frame), g.text);
    // Writing through a caller's writer must give the same text as the direct call.
    json::Writer w;
    serialize_client_frame(w, g.frame);
    EXPECT_EQ(w.text(), g.text);
    std::vector<std::string> forms{g.text};
    if (g.complete) forms.push_back(array_form(g.text));
    for (const auto& text : forms) {
      auto got = parse_client_frame(text);
      ASSERT_TRUE(got) << got.error().text() << "\n  for " << text;
      EXPECT_TRUE(*got == g.frame) << text;
      // The same text is read a second time from a buffered value, since text and held values are
      // read through different functions that must agree.
      auto held = json::parse_value(text, json::ValueForm::Buffered);
      ASSERT_TRUE(held);
      auto again = read_client_frame(*held);
      ASSERT_TRUE(again) << again.error().text() << "\n  for " << text;
      EXPECT_TRUE(*again == g.frame) << text;
    }
  }
}

TEST(ClientFrameJson, DefaultsOfASendFrame) {
  std::string bare = send_json(false);
  // `initial` is cut with the comma after it, but `sveglia`, the last member, with the comma
  // before it, so the object stays valid JSON.
  bare.erase(bare.find(R"("initial":null,)"), std::string(R"("initial":null,)").size());
  bare.erase(bare.find(R"(,"sveglia":true)"), std::string(R"(,"sveglia":true)").size());
  auto got = parse_client_frame(bare);
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_TRUE(*got == send(false));
  EXPECT_EQ(client_frame_to_json(*got), send_json(false));

  // The array stops after the envelope, so the three members behind it take their defaults:
  // `urgente` false, `sveglia` true and no `idempotenza`.
  auto short_array = parse_client_frame(R"(["send","c",)" + address_json() + ",\"" + kDevice + "\",null," +
                                        bare_envelope_json() + "]");
  ASSERT_TRUE(short_array) << short_array.error().text();
  EXPECT_TRUE(*short_array == send(false));
}

TEST(ClientFrameJson, TagsReadFromTextOrHeldValue) {
  for (std::string_view text : {R"({"type":"ping"})", R"({"x":1,"type":"ping"})", R"(["ping"])"}) {
    auto got = parse_client_frame(text);
    ASSERT_TRUE(got) << text;
    EXPECT_TRUE(std::holds_alternative<F::Ping>(got->value));
  }
  // The tag comes last, so members read before it must be kept until the variant is known.
  auto tail_tag = parse_client_frame(R"({"message_id":"m","type":"ack"})");
  ASSERT_TRUE(tail_tag);
  EXPECT_TRUE(*tail_tag == ClientFrame{F::Ack{"m"}});

  // A held frame may name its variant by number; text may not.
  auto held = json::parse_value(R"({"type":2,"message_id":"m"})", json::ValueForm::Buffered);
  auto by_index = read_client_frame(*held);
  ASSERT_TRUE(by_index) << by_index.error().text();
  EXPECT_TRUE(*by_index == ClientFrame{F::Ack{"m"}});
  auto from_text = parse_client_frame(R"({"type":2,"message_id":"m"})");
  ASSERT_FALSE(from_text);
  EXPECT_EQ(from_text.error().message, "invalid type: integer `2`, expected variant identifier");
  // Numbers follow the order of the variants, from 0 for `authenticate` to 4 for `ping`, so 2 is
  // `ack` and 5 is the first one out of range. Reordering the variants would change their meaning.
  auto too_far = read_client_frame(*json::parse_value(R"({"type":5})", json::ValueForm::Buffered));
  ASSERT_FALSE(too_far);
  EXPECT_EQ(too_far.error().text(), "invalid value: integer `5`, expected variant index 0 <= i < 5");
}

TEST(ClientFrameJson, MalformedFrames) {
  const std::string unknown = "unknown variant `pong`, expected one of `authenticate`, `send`, `ack`, `parole_valutate`, `ping`";
  std::string no_envelope = send_json(false);
  no_envelope.erase(no_envelope.find(R"(,"envelope":)"),
                    std::string(R"(,"envelope":)").size() + bare_envelope_json().size());
  // Removes `client_id` and `to` with the comma that follows, which is the final 1 in the length.
  // With both gone, the error names `client_id`.
  std::string no_id_or_to = send_json(false);
  no_id_or_to.erase(no_id_or_to.find(R"("client_id")"),
                    std::string(R"("client_id":"c","to":)").size() + address_json().size() + 1);
  // 14 is the length of `"sveglia":true`: 9 for the quoted name, 1 for the colon and 4 for the
  // value.
  std::string urgent_null = send_json(false);
  urgent_null.replace(urgent_null.find(R"("sveglia":true)"), 14, R"("urgente":null)");
  // The second `sveglia` also has the wrong type, yet the expected error is the duplicate: the key
  // is checked before its value is read.
  std::string sveglia_twice = send_json(false);
  sveglia_twice.replace(sveglia_twice.find(R"("sveglia":true)"), 14, R"("sveglia":true,"sveglia":1)");
  std::string short_sig = authenticate_json(false);
  short_sig.replace(short_sig.find(kSig), kSig.size(), hex_run("51", 63));
  std::string wide_chain = authenticate_json(true);
  wide_chain.replace(wide_chain.find(R"("catena_account":1)"), 18, R"("catena_account":256)");
  // The cut is 10 characters for the comma, the key and the opening quote, 128 hex digits for 64
  // bytes, and 1 for the closing quote.
  std::string no_firma = authenticate_json(true);
  no_firma.replace(no_firma.find(R"(,"firma":")"), 10 + 128 + 1, "");
  // Replaces the whole `generazione` object with an array that lacks the signature: 12 characters
  // up to the comma, 9 up to the opening quote, 128 digits, then the closing quote and brace.
  std::string short_gen = authenticate_json(true);
  short_gen.replace(short_gen.find(R"({"numero":3,)"), 12 + 9 + 128 + 2, "[3]");
  // Lengths in the array form do not count the tag, so `["ack"]` has length 0 and the cut send
  // array has length 4. Surplus elements are also reported by length here, not as trailing
  // characters; that error is left for a second frame after the first. Tags are case sensitive.
  const Malformed cases[] = {
      {R"({"type":"pong"})", unknown},
      {R"({"type":"Ping"})", "unknown variant `Ping`, expected one of `authenticate`, `send`, `ack`, `parole_valutate`, `ping`"},
      {R"({"x":1})", "missing field `type`"},
      {R"({"type":"ping","type":"ping"})", "duplicate field `type`"},
      {"3", "invalid type: integer `3`, expected internally tagged enum ClientFrame"},
      {R"(["ping",0])", "invalid length 1, expected 0 elements in sequence"},
      {R"({"type":"ack"})", "missing field `message_id`"},
      {R"({"type":"ack","message_id":"m","message_id":5})", "duplicate field `message_id`"},
      {R"(["ack","m","x"])", "invalid length 2, expected 1 element in sequence"},
      {R"(["ack"])", "invalid length 0, expected struct variant ClientFrame::Ack with 1 element"},
      {no_envelope, "missing field `envelope`"},
      {no_id_or_to, "missing field `client_id`"},
      {urgent_null, "invalid type: null, expected a boolean"},
      {sveglia_twice, "duplicate field `sveglia`"},
      {R"(["send","c",)" + address_json() + ",\"" + kDevice + "\",null]",
       "invalid length 4, expected struct variant ClientFrame::Send with 8 elements"},
      {short_sig, "attesi 64 byte"},
      {wide_chain, "invalid value: integer `256`, expected u8"},
      {no_firma, "missing field `firma`"},
      {short_gen, "invalid length 1, expected struct GenerazionePresentata with 2 elements"},
      {R"(["parole_valutate","r","i"])",
       "invalid length 2, expected struct variant ClientFrame::CodiceValutato with 3 elements"},
      {R"({"type":"parole_valutate","richiesta":"r","id":7,"punto":null})", "invalid type: integer `7`, expected a string"},
      {R"({"type":"ping"} {"type":"ping"})", "trailing characters"},
  };
  for (const auto& c : cases) {
    auto got = parse_client_frame(c.text);
    ASSERT_FALSE(got) << "read: " << c.text;
    EXPECT_EQ(got.error().message, c.error) << c.text;
  }
}

}  // namespace
}  // namespace qv::protocol
