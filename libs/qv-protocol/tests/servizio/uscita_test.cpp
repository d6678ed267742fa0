/*
 * Checks the JSON of outgoing items: an Uscita holds either a client frame for the socket or a
 * sealed request, picked by its via tag. SealedSendRequest, the content of the second kind, is
 * also tested on its own. Hand-made texts are compared with built values in both directions:
 * writing gives one form, while reading accepts several. request() and request_json() describe the
 * same request and are used by both groups of tests, so they have to stay in step.
 */
#include <gtest/gtest.h>

#include "qv/protocol/servizio/uscita.hpp"
#include "wire_samples.hpp"

namespace qv::protocol {
namespace {

namespace json = qv::protocol::json;
using namespace qv::protocol::test;

const std::string kIdem = "ffeeddccbbaa99887766554433221100";

SealedSendRequest request(bool urgente, bool sveglia) {
  return {sample_address(), uuid(kDevice), "chiave-di-accesso", {bytes32(0xe5), {0xab, 0xcd}}, urgente, sveglia};
}
// urgente is written only when true, while sveglia is written both ways. With urgente false the
// text has five members and not six, which matters once it is turned into an array.
std::string request_json(bool urgente, bool sveglia) {
  return R"({"to":)" + address_json() + R"(,"to_device":")" + kDevice +
         R"(","access_key":"chiave-di-accesso","sealed":{"ephemeral":")" + hex_run("e5", 32) +
         R"(","ciphertext":"abcd"})" + (urgente ? R"(,"urgente":true)" : "") + R"(,"sveglia":)" +
         (sveglia ? "true" : "false") + "}";
}

TEST(SealedSendRequestJson, FlagsAndTheirDefaults) {
  EXPECT_EQ(json::to_json(request(true, true)), request_json(true, true));
  expect_reads_as(request_json(true, true), request(true, true), request_json(true, true));
  expect_reads_as(array_form(request_json(true, false)), request(true, false), request_json(true, false));
  expect_reads_as(request_json(false, false), request(false, false), request_json(false, false));
  std::string bare = request_json(false, true);
  // 15 is the length of `,"sveglia":true`. Without it the request still reads as sveglia true,
  // whereas a missing urgente reads as false: the two flags have opposite defaults.
  bare.erase(bare.find(R"(,"sveglia":true)"), 15);
  expect_reads_as(bare, request(false, true), request_json(false, true));
  // An array made from these five members has the value of sveglia in fifth place, which belongs
  // to urgente. Cutting it leaves four values, ending at sealed, and both flags then take their
  // defaults.
  std::string stops_after_sealed = array_form(request_json(false, true));
  stops_after_sealed = stops_after_sealed.substr(0, stops_after_sealed.rfind(',')) + "]";
  expect_reads_as(stops_after_sealed, request(false, true), request_json(false, true));
}

TEST(SealedSendRequestJson, Malformed) {
  std::string urgent_null = request_json(false, true);
  // A flag may be missing but not null. The 14 characters replaced are `"sveglia":true`.
  urgent_null.replace(urgent_null.find(R"("sveglia":true)"), 14, R"("urgente":null)");
  std::string no_key_no_sealed = request_json(false, true);
  // Erases from access_key up to sveglia, so sealed goes too; the error names the first missing
  // member in declared order.
  no_key_no_sealed.erase(no_key_no_sealed.find(R"(,"access_key")"),
                         no_key_no_sealed.find(R"(,"sveglia")") - no_key_no_sealed.find(R"(,"access_key")"));
  // With both flags written the array is full at six values, and the 1 put in before the closing
  // bracket is a seventh.
  std::string too_long = array_form(request_json(true, true));
  too_long.insert(too_long.size() - 1, ",1");
  // GCC 12 at -O2 reports a false overlap when text is put before a temporary string.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  const Malformed cases[] = {
      {urgent_null, "invalid type: null, expected a boolean"},
      {no_key_no_sealed, "missing field `access_key`"},
      {"[" + address_json() + ",\"" + kDevice + "\",\"k\"]",
       "invalid length 3, expected struct SealedSendRequest with 6 elements"},
      {too_long, "trailing characters"},
  };
#pragma GCC diagnostic pop
  for (const auto& c : cases) expect_fails<SealedSendRequest>(c);
}

// text is the exact written form of entry, and reading it has to give entry back.
struct Golden {
  Uscita entry;
  std::string text;
};

TEST(UscitaJson, WritesAndReadsBothWaysOut) {
  // Optional members that are unset, and a_due when false, are left out of the text. The values of
  // riga cover a negative number and the largest i64, 9223372036854775807; one more is refused in
  // Malformed.
  const Golden goldens[] = {
      {{Uscita::Socket{{ClientFrame::Ping{}}, std::nullopt, std::nullopt}}, R"({"via":"socket","frame":{"type":"ping"}})"},
      {{Uscita::Socket{{ClientFrame::Ack{"m"}}, "u1", -42}},
       R"({"via":"socket","frame":{"type":"ack","message_id":"m"},"uid":"u1","riga":-42})"},
      {{Uscita::Sigillata{request(false, true), "u2", 9223372036854775807, true, kIdem}},
       R"({"via":"sigillata","richiesta":)" + request_json(false, true) +
           R"(,"uid":"u2","riga":9223372036854775807,"a_due":true,"idempotenza":")" + kIdem + R"("})"},
      {{Uscita::Sigillata{request(true, false), std::nullopt, std::nullopt, false, std::nullopt}},
       R"({"via":"sigillata","richiesta":)" + request_json(true, false) + "}"},
  };
  for (const auto& g : goldens) {
    EXPECT_EQ(serialize_uscita(g.entry), g.text);
    // White space after the value is accepted; other text there is an error, `trailing
    // characters`.
    auto got = parse_uscita(g.text + " \n");
    ASSERT_TRUE(got) << got.error().text() << "\n  for " << g.text;
    EXPECT_TRUE(*got == g.entry) << g.text;
  }
  // The array form may be used at two levels at once, for the item and for the frame inside it.
  auto arrays = parse_uscita(R"(["socket",["ack","m"],"u1",-42])");
  ASSERT_TRUE(arrays) << arrays.error().text();
  EXPECT_TRUE(*arrays == goldens[1].entry);
}

TEST(UscitaJson, AbsentMembersAndOtherOrders) {
  const Uscita sealed{Uscita::Sigillata{request(false, true), std::nullopt, std::nullopt, false, std::nullopt}};
  const std::string written = R"({"via":"sigillata","richiesta":)" + request_json(false, true) + "}";
  const std::string cases[] = {
      R"({"richiesta":)" + request_json(false, true) + R"(,"via":"sigillata"})",
      R"({"via":"sigillata","richiesta":)" + request_json(false, true) + R"(,"a_due":false,"riga":null,"uid":null})",
      R"(["sigillata",)" + request_json(false, true) + "]",
  };
  for (const auto& text : cases) {
    auto got = parse_uscita(text);
    ASSERT_TRUE(got) << got.error().text() << "\n  for " << text;
    EXPECT_TRUE(*got == sealed) << text;
    // Whichever spelling was read, writing gives the same text: via first, and the false and null
    // members gone.
    EXPECT_EQ(serialize_uscita(*got), written);
  }
}

TEST(UscitaJson, OlderItemsHoldABareFrame) {
  // A bare frame has no via, so it fails as an Uscita with this exact message, and the same text
  // then reads as a ClientFrame. Giving via a default would blur that difference.
  const std::string bare = R"({"type":"ack","message_id":"m"})";
  auto as_entry = parse_uscita(bare);
  ASSERT_FALSE(as_entry);
  EXPECT_EQ(as_entry.error().message, "missing field `via`");
  auto as_frame = parse_client_frame(bare);
  ASSERT_TRUE(as_frame);
  EXPECT_TRUE(*as_frame == ClientFrame{ClientFrame::Ack{"m"}});
}

TEST(UscitaJson, Malformed) {
  struct Case {
    std::string text;
    std::string error;
    bool positioned;
  };
  const std::string frame = R"({"type":"ping"})";
  // a_due refuses null, though uid and riga accept it. A client frame with an unlisted tag is an
  // error, unlike a server frame, and as it is met while a member is read it carries no position.
  // An array holding just the tag has length 0.
  const Case cases[] = {
      {R"({"via":"Socket","frame":{"type":"ping"}})", "unknown variant `Socket`, expected `socket` or `sigillata`", true},
      {R"({"via":0,"frame":{"type":"ping"}})", "invalid type: integer `0`, expected variant identifier", true},
      {R"({"frame":{"type":"ping"}})", "missing field `via`", true},
      {R"({"via":"socket","via":"socket"})", "duplicate field `via`", true},
      {"[]", "missing field `via`", true},
      {"true", "invalid type: boolean `true`, expected internally tagged enum Uscita", true},
      {R"({"via":"socket","frame":{"type":"ping"}} x)", "trailing characters", true},
      {R"({"via":"socket","uid":"u"})", "missing field `frame`", false},
      {R"({"via":"sigillata","uid":"u"})", "missing field `richiesta`", false},
      {R"({"via":"sigillata","a_due":null,"richiesta":)" + request_json(false, true) + "}",
       "invalid type: null, expected a boolean", false},
      {R"({"via":"socket","frame":)" + frame + R"(,"riga":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64", false},
      {R"({"via":"socket","frame":)" + frame + R"(,"riga":"1"})", "invalid type: string \"1\", expected i64", false},
      {R"({"via":"socket","frame":)" + frame + R"(,"uid":5})", "invalid type: integer `5`, expected a string", false},
      {R"({"via":"socket","frame":{"type":"pong"}})",
       "unknown variant `pong`, expected one of `authenticate`, `send`, `ack`, `parole_valutate`, `ping`", false},
      {R"({"via":"socket","frame":)" + frame + R"(,"frame":1})", "duplicate field `frame`", false},
      {R"(["socket"])", "invalid length 0, expected struct variant Uscita::Socket with 3 elements", false},
      {R"(["sigillata"])", "invalid length 0, expected struct variant Uscita::Sigillata with 5 elements", false},
      {R"(["socket",)" + frame + R"(,"u",1,2])", "invalid length 4, expected 3 elements in sequence", false},
  };
  for (const auto& c : cases) {
    auto got = parse_uscita(c.text);
    ASSERT_FALSE(got) << "read: " << c.text;
    EXPECT_EQ(got.error().message, c.error) << c.text;
    EXPECT_EQ(got.error().has_position(), c.positioned) << c.text;
  }
}

}  // namespace
}  // namespace qv::protocol
