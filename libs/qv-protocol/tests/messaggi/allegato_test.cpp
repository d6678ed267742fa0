// The attachment reference against its exact texts, in the three forms its readers meet,
// and the id rule that a place turning the id into a file name relies on.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qv/protocol/messaggi/allegato.hpp"
#include "qv/protocol/json.hpp"

namespace json = qv::protocol::json;
using qv::protocol::AttachmentRef;

namespace {

// Left without its closing brace so that ref() can append members. It holds the six members a
// reference cannot do without.
constexpr std::string_view kHead =
    R"({"id":"a","key":"k","plaintext_digest":"00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff","size":1,"mime":"m","filename":"f")";

// The extra text has to be empty or start with a comma.
std::string ref(std::string_view rest) { return std::string(kHead) + std::string(rest) + "}"; }

// Reads the input and writes it back, giving either the rewritten JSON or the error text, so one
// string comparison covers both results. Without a form the text is read directly; with one it is
// first parsed into a value, and the reference is read from that.
std::string outcome(std::string_view input, std::optional<json::ValueForm> form) {
  // Starts as an error only because a result has to hold something; each branch below replaces it
  // or returns.
  json::Result<AttachmentRef> got = std::unexpected(json::JsonError{});
  if (form) {
    auto value = json::parse_value(input, *form);
    // The prefix keeps a text that is not JSON apart from JSON that is not a valid reference.
    if (!value) return "unparsable: " + value.error().text();
    got = json::from_value<AttachmentRef>(*value, *form);
  } else {
    got = json::from_json<AttachmentRef>(input);
  }
  if (!got) return got.error().text();
  return json::to_json(*got);
}

// The outcome is the JSON written back or the error text, the latter without its position.
struct CaseAllegato {
  std::string input;
  std::string outcome;
};

// Pins reading and writing together. Optional members that are null or false are left out again,
// while a zero in pezzo or visioni is kept, because zero is a value and not an absence. Members
// come out in one fixed order whatever the order read, unknown ones are dropped, and an upper-case
// digest comes back in lower case.
TEST(AttachmentRef, ReadsAndWritesEveryTrait) {
  const std::string six = ref("");
  // The numeric rows sit on the edges of their types: 256 is one past u8 and 4294967296 one past
  // u32. A voice note passes with 600000 ms and 64 samples and fails with 600001 ms or 65 samples.
  // The positional form may stop after the sixth element, since the rest have defaults, but not
  // after the fifth, which leaves filename without a value.
  const std::vector<CaseAllegato> cases = {
      {six, six},
      {ref(R"(,"protetto":false,"in_arrivo":false)"), six},
      {ref(R"(,"pezzo":null,"voice":null,"visioni":null,"scade_alle_ms":null)"), six},
      {ref(R"(,"in_arrivo":true,"scade_alle_ms":9,"visioni":0,"protetto":true,"voice":{"waveform":[],"duration_ms":1},"pezzo":0)"),
       ref(R"(,"pezzo":0,"voice":{"duration_ms":1,"waveform":[]},"protetto":true,"visioni":0,"scade_alle_ms":9,"in_arrivo":true)")},
      {ref(R"(,"nuovo":[1,{"x":2}])"), six},
      {ref(R"(,"voice":[1500,[0,255]])"), ref(R"(,"voice":{"duration_ms":1500,"waveform":[0,255]})")},
      {R"({"id":"a","key":"k","plaintext_digest":"00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF","size":1,"mime":"m","filename":"f"})",
       six},
      {R"(["a","k","00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff",1,"m","f"])", six},
      {R"(["a","k","00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff",1,"m"])",
       "invalid length 5, expected struct AttachmentRef with 12 elements"},
      {ref(R"(,"protetto":null)"), "invalid type: null, expected a boolean"},
      {ref(R"(,"visioni":256)"), "invalid value: integer `256`, expected u8"},
      {ref(R"(,"pezzo":4294967296)"), "invalid value: integer `4294967296`, expected u32"},
      {R"({"id":"a","key":"k","plaintext_digest":"00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff","size":-1,"mime":"m","filename":"f"})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"id":"a","key":"k","plaintext_digest":"00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff","size":1.5,"mime":"m","filename":"f"})",
       "invalid type: floating point `1.5`, expected u64"},
      {ref(R"(,"id":"b")"), "duplicate field `id`"},
      {R"({"id":"a","key":"k","size":1,"mime":"m","filename":"f"})", "missing field `plaintext_digest`"},
      {R"({"filename":"f"})", "missing field `id`"},
      {R"({"id":"a","key":"k","plaintext_digest":"00112233445566778899aabbccddeeff00112233445566778899aabbccddee","size":1,"mime":"m","filename":"f"})",
       "attesi 32 byte"},
      {R"({"id":"a","key":"k","plaintext_digest":"00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff00","size":1,"mime":"m","filename":"f"})",
       "attesi 32 byte"},
      {R"({"id":"a","key":"k","plaintext_digest":"0","size":1,"mime":"m","filename":"f"})", "Odd number of digits"},
      {"5", "invalid type: integer `5`, expected struct AttachmentRef"},
      {ref(R"(,"voice":{"duration_ms":600000,"waveform":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]})"),
       ref(R"(,"voice":{"duration_ms":600000,"waveform":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]})")},
      {ref(R"(,"voice":{"duration_ms":600001,"waveform":[]})"), "durata dichiarata 600001 ms, massimo 600000"},
      {ref(R"(,"voice":{"duration_ms":1,"waveform":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]})"),
       "onda di 65 campioni, massimo 64"},
      {ref(R"(,"voice":{"duration_ms":0,"waveform":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]})"),
       "un vocale di durata zero non e un vocale"},
      {ref(R"(,"voice":{"duration_ms":1,"waveform":[256]})"), "invalid value: integer `256`, expected u8"},
      {ref(R"(,"voice":{"duration_ms":4294967296,"waveform":[]})"), "invalid value: integer `4294967296`, expected u32"},
      {ref(R"(,"voice":{"duration_ms":1})"), "missing field `waveform`"},
      {ref(R"(,"voice":[1])"), "invalid length 1, expected struct VoceGrezza with 2 elements"},
  };
  // The empty optional stands for reading straight from text.
  for (auto form : {std::optional<json::ValueForm>{}, std::optional{json::ValueForm::Buffered},
                    std::optional{json::ValueForm::Parsed}}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.input);
      // The cut below leaves a result without a position whole: find gives npos, and substr then
      // keeps everything.
      std::string got = outcome(c.input, form);
      // Only text gives a position; parsed objects keep one member per key.
      if (!form) got = got.substr(0, got.find(" at line "));
      // The duplicate row is still checked in the text and Buffered forms, where both members
      // reach the reader.
      if (form == json::ValueForm::Parsed && c.outcome.starts_with("duplicate")) continue;
      EXPECT_EQ(got, c.outcome);
    }
  }
}

// The last 1 is the extra element: six required values, then pezzo, voice, protetto, visioni,
// scade_alle_ms and in_arrivo make twelve. A parsed value knows its length and reports 13, whereas
// the text reader stops after the twelfth and finds more characters where the bracket should
// close.
TEST(AttachmentRef, ArrayOfThirteenIsRefusedInEachForm) {
  const std::string thirteen =
      R"(["a","k","00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff",1,"m","f",null,null,false,null,null,false,1])";
  EXPECT_EQ(outcome(thirteen, json::ValueForm::Buffered), "invalid length 13, expected 12 elements in sequence");
  EXPECT_TRUE(outcome(thirteen, std::nullopt).starts_with("trailing characters at line 1 column ")) << outcome(thirteen, std::nullopt);
}

// The rule is 1 to 128 characters out of ASCII letters, digits, underscore and hyphen. With no dot
// or slash allowed, an id cannot name a parent directory or a path.
TEST(AttachmentRef, IdMayNameAFileOnlyWhenItKeepsToTheRule) {
  // The id with a zero byte needs its explicit length of 3: built from the literal alone it would
  // end at the zero and become "a", which fits the rule.
  const std::vector<std::pair<std::string, bool>> ids = {
      {"a", true},
      {"Az09_-", true},
      {std::string(128, 'x'), true},
      {std::string(129, 'x'), false},
      {"", false},
      {"..", false},
      {"../etc/passwd", false},
      {"a/b", false},
      {"a\\b", false},
      {"a.b", false},
      {"a b", false},
      {std::string("a\0b", 3), false},
      {"città", false},
  };
  for (const auto& [id, fits] : ids) {
    SCOPED_TRACE(id);
    AttachmentRef r;
    r.id = id;
    EXPECT_EQ(qv::protocol::is_attachment_id(id), fits);
    // The assertion stops the test on a disagreement, so checked_id() is dereferenced below only
    // when it holds a value.
    ASSERT_EQ(r.checked_id().has_value(), fits);
    if (fits) {
      EXPECT_EQ(*r.checked_id(), id);
    }
  }
  // The reader keeps any id text; only the accessor refuses it.
  auto read = json::from_json<AttachmentRef>(
      R"({"id":"../x","key":"k","plaintext_digest":"00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff","size":1,"mime":"m","filename":"f"})");
  // Reading succeeds with "../x", so code that makes a file name from an id must go through
  // checked_id() and not use id directly.
  ASSERT_TRUE(read);
  EXPECT_EQ(read->id, "../x");
  EXPECT_FALSE(read->checked_id());
}

}  // namespace
