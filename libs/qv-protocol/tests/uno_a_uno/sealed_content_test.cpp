/*
 * Pins the JSON of what travels in a sealed message: the outer envelope, the content with its
 * sender, and the message head with its hash. The content's inner part carries no tag, so a group
 * message and a one-to-one envelope are told apart by what they contain. The tests put each value
 * beside its expected text, write it, read it back from several spellings, and compare. Text that
 * fits neither inner form fails with one common message, while the lenient reader of the head
 * turns unusable values into an empty result.
 */
#include <gtest/gtest.h>

#include "qv/protocol/uno_a_uno/sealed.hpp"
#include "wire_samples.hpp"

namespace qv::protocol {
namespace {

namespace json = qv::protocol::json;
using namespace qv::protocol::test;

// The same sender, device and identity go into content_json, so the tests vary only the inner
// part.
SealedContent content(Sigillato inner) {
  return {sample_address(), uuid(kDevice), sample_identity(), std::move(inner)};
}
std::string content_json(std::string_view inner) {
  return R"({"sender":)" + address_json() + R"(,"sender_device":")" + kDevice + R"(","sender_identity":)" +
         identity_json() + R"(,"inner":)" + std::string(inner) + "}";
}

TEST(SealedEnvelopeJson, WritesHexAndReadsBothForms) {
  const SealedEnvelope empty{bytes32(0x44), {}};
  const std::string text = R"({"ephemeral":")" + hex_run("44", 32) + R"(","ciphertext":""})";
  EXPECT_EQ(json::to_json(empty), text);
  expect_reads_as(text, empty, text);
  expect_reads_as(array_form(text), empty, text);
  const Malformed cases[] = {
      {R"({"ephemeral":")" + hex_run("44", 33) + R"(","ciphertext":""})", "attesi 32 byte"},
      {R"({"ephemeral":")" + hex_run("44", 32) + R"(","ciphertext":[1,2]})", "invalid type: sequence, expected a string"},
      {R"({"ciphertext":""})", "missing field `ephemeral`"},
  };
  for (const auto& c : cases) expect_fails<SealedEnvelope>(c);
}

TEST(SealedContentJson, OneToOneForm) {
  const Interno with_initial{sample_initial(), sample_envelope()};
  const Interno without{std::nullopt, bare_envelope()};
  const std::string with_text = R"({"initial":)" + initial_json() + R"(,"envelope":)" + envelope_json() + "}";
  const std::string without_text = R"({"initial":null,"envelope":)" + bare_envelope_json() + "}";
  EXPECT_EQ(json::to_json(content({with_initial})), content_json(with_text));
  // A missing initial, a null one and a null in the array form read alike, and are written back as
  // an explicit null.
  const std::string reads_without[] = {
      without_text,
      R"({"envelope":)" + bare_envelope_json() + "}",
      "[null," + bare_envelope_json() + "]",
  };
  for (const auto& inner : reads_without) {
    expect_reads_as(content_json(inner), content({without}), content_json(without_text));
  }
  expect_reads_as(content_json(with_text), content({with_initial}), content_json(with_text));
  expect_reads_as(array_form(content_json(with_text)), content({with_initial}), content_json(with_text));
}

TEST(SealedContentJson, GroupForm) {
  const Gruppo welcome{"g-1", GroupMessageKind::Welcome, "00ab", "0000"};
  const std::string written = R"({"group_id":"g-1","kind":"welcome","payload":"00ab","riempimento":"0000"})";
  EXPECT_EQ(json::to_json(content({welcome})), content_json(written));
  const auto bytes = sealed_content_to_json(content({welcome}));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), content_json(written));
  EXPECT_EQ(json::to_json(content({Gruppo{"g", GroupMessageKind::Commit, "p", ""}})),
            content_json(R"({"group_id":"g","kind":"commit","payload":"p","riempimento":""})"));

  // The padding is never read back, whatever it holds; a group message wins over an envelope.
  const Gruppo read_back{"g-1", GroupMessageKind::Welcome, "00ab", ""};
  // The kind may also be an object with a null value, and padding of another type is no error. In
  // the last text the envelope is complete, yet the group members decide the form.
  const std::string reads_as_group[] = {
      written,
      R"({"group_id":"g-1","kind":{"welcome":null},"payload":"00ab","riempimento":[1]})",
      R"({"payload":"00ab","kind":"welcome","group_id":"g-1","envelope":)" + bare_envelope_json() + "}",
  };
  for (const auto& inner : reads_as_group) {
    auto got = json::from_json<SealedContent>(content_json(inner));
    ASSERT_TRUE(got) << got.error().text() << "\n  for " << inner;
    EXPECT_TRUE(*got == content({read_back})) << inner;
  }
}

TEST(SealedContentJson, NeitherFormReads) {
  const std::string untagged = "data did not match any variant of untagged enum Sigillato";
  // The kind must match exactly: a capital letter or a trailing space is enough to refuse it. A
  // group message is not read from an array, and the texts holding only a null initial lack the
  // envelope. The trailing comma is broken JSON, so it keeps its own message instead of the common
  // one.
  const Malformed cases[] = {
      {content_json(R"({"group_id":"g","payload":"p"})"), untagged},
      {content_json(R"({"group_id":"g","kind":"Commit","payload":"p"})"), untagged},
      {content_json(R"({"group_id":"g","kind":"commit ","payload":"p"})"), untagged},
      {content_json(R"(["g","commit","p"])"), untagged},
      {content_json("[null]"), untagged},
      {content_json("null"), untagged},
      {content_json(R"({"initial":null})"), untagged},
      {content_json(R"({"group_id":"g",})"), "trailing comma"},
  };
  for (const auto& c : cases) expect_fails<SealedContent>(c);
  auto positioned = json::from_json<SealedContent>(content_json("null"));
  ASSERT_FALSE(positioned);
  // The common message must still carry a place in the text.
  EXPECT_TRUE(positioned.error().has_position());
}

TEST(TestaNelMessaggioJson, LenientReading) {
  using Lenient = json::TestaNelMessaggioLenient;
  const std::string h = q(hex_run("ab", 32));
  const TestaNelMessaggio head{63, bytes32(0xab)};
  struct Case {
    std::string text;
    std::optional<TestaNelMessaggio> expected;
  };
  // Number 63 passes and 64 does not; hex digits may be in either case, and unknown members are
  // skipped. Well-formed JSON that makes no head, down to a doubled member or a third array
  // element, gives an empty optional.
  const Case cases[] = {
      {R"({"numero":63,"hash":)" + h + "}", head},
      {R"({"hash":)" + q(hex_run("AB", 32)) + R"(,"x":{},"numero":63})", head},
      {"[1," + h + "]", TestaNelMessaggio{1, bytes32(0xab)}},
      {R"({"numero":64,"hash":)" + h + "}", std::nullopt},
      {R"({"numero":1,"hash":)" + q(hex_run("ab", 31)) + "}", std::nullopt},
      {R"({"numero":1,"hash":"abc"})", std::nullopt},
      {R"({"numero":-1,"hash":)" + h + "}", std::nullopt},
      {R"({"numero":1.5,"hash":)" + h + "}", std::nullopt},
      {R"({"numero":1,"numero":1,"hash":)" + h + "}", std::nullopt},
      {"[1," + h + ",2]", std::nullopt},
      {R"({"numero":1})", std::nullopt},
      {R"("x")", std::nullopt},
      {"5", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& c : cases) {
    json::TextReader r(c.text);
    auto got = Lenient::read(r);
    // There are two layers: got says whether reading went through, which it must even for an
    // unusable value, and *got holds the head, if there is one.
    ASSERT_TRUE(got) << got.error().text() << "\n  for " << c.text;
    EXPECT_EQ(*got, c.expected) << c.text;
  }
  // Text that ends inside the object is an error even for the lenient reader, since there is no
  // whole value to pass over.
  json::TextReader broken(std::string_view(R"({"numero":1,)"));
  EXPECT_FALSE(Lenient::read(broken));
}

TEST(TestaNelMessaggioJson, StrictReadingNamesTheHashLength) {
  const Malformed cases[] = {
      {R"({"numero":1,"hash":")" + hex_run("ab", 33) + R"("})", "hash lungo 32 byte"},
      {R"({"hash":")" + hex_run("ab", 32) + R"("})", "missing field `numero`"},
  };
  // A wrong hash length or a missing member, which only empties the lenient result, is an error
  // here.
  for (const auto& c : cases) expect_fails<TestaNelMessaggio>(c);
}

}  // namespace
}  // namespace qv::protocol
