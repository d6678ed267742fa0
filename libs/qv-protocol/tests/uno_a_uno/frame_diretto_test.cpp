// The frames of a direct stream: their compact forms, the kind first, and what a reader makes
// of a kind it does not know.
#include "qv/protocol/uno_a_uno/frame_diretto.hpp"

#include <gtest/gtest.h>

#include <string>

#include "record_check.hpp"

namespace qv::protocol {
namespace {

using collaudo::error_text;

const Uuid kPeer = Uuid::parse("0a1b2c3d-4e5f-4061-8273-94a5b6c7d8e9").value();

TEST(FrameDiretto, CompactFormsWithTheKindFirst) {
  struct Case {
    // Compared whole with what is read back, so a member lost on the way fails even if the text
    // was right.
    FrameDiretto frame;
    std::string text;
  };
  const Case cases[] = {
      {{FrameDiretto::Battito{}}, R"({"t":"battito"})"},
      {{FrameDiretto::Basta{PercheBasta::Quiete}}, R"({"t":"basta","perche":"quiete"})"},
      {{FrameDiretto::Basta{PercheBasta::Protocollo}}, R"({"t":"basta","perche":"protocollo"})"},
      {{FrameDiretto::Ricevuta{7, true, false}}, R"({"t":"ricevuta","n":7,"presa":true,"aperta":false})"},
      {{FrameDiretto::Ignoto{}}, R"({"t":"ignoto"})"},
  };
  for (const auto& c : cases) {
    // An exact comparison: it fixes the order of the members and the absence of spaces, not just
    // the content.
    EXPECT_EQ(serialize_frame_diretto(c.frame), c.text);
    auto back = parse_frame_diretto(c.text);
    // Ends the test here on a failed parse, because the next line dereferences the result.
    ASSERT_TRUE(back) << c.text << ": " << error_text(back);
    EXPECT_EQ(*back, c.frame) << c.text;
  }
  // The heartbeat is the smallest frame: it fills the first bucket.
  EXPECT_EQ(serialize_frame_diretto({FrameDiretto::Battito{}}).size(), 15u);
}

TEST(FrameDiretto, GreetingNamesWhoGreets) {
  FrameDiretto::Ciao ciao{1, {"consegna"}, 2, IdentityAddress{}, kPeer, {}};
  // A filler in place of a real signature: reading a greeting checks its form and leaves the
  // signature to the caller.
  ciao.firma.fill(0x5a);
  const std::string text = serialize_frame_diretto({ciao});
  // Just the start is pinned, up to the address; the members after it are covered by the round
  // trip below.
  EXPECT_TRUE(text.starts_with(R"({"t":"ciao","v":1,"cose":["consegna"],"in_volo":2,"indirizzo":)")) << text;
  auto back = parse_frame_diretto(text);
  ASSERT_TRUE(back) << error_text(back);
  EXPECT_EQ(*back, FrameDiretto{ciao});
}

TEST(FrameDiretto, DeliveryCarriesWhatTheOutboxWouldHaveSent) {
  // The envelope sits in one of two alternatives, and "via" names which: "socket" here,
  // "sigillata" further down. The reader picks the alternative from that name.
  FrameDiretto::Consegna socket{3, kPeer, {BustaDiretta::Socket{std::nullopt, Envelope{}}}};
  const std::string text = serialize_frame_diretto({socket});
  EXPECT_TRUE(text.starts_with(R"({"t":"consegna","n":3,"verso":"0a1b2c3d-4e5f-4061-8273-94a5b6c7d8e9",)"
                               R"("busta":{"via":"socket","envelope":{)"))
      << text;
  // No initial message: no member, not null.
  EXPECT_EQ(text.find("iniziale"), std::string::npos);
  auto back = parse_frame_diretto(text);
  ASSERT_TRUE(back) << error_text(back);
  EXPECT_EQ(*back, FrameDiretto{socket});

  SealedEnvelope sealed;
  sealed.ephemeral.fill(0x11);
  sealed.ciphertext = {0xab, 0xcd};
  FrameDiretto::Consegna sigillata{4, kPeer, {BustaDiretta::Sigillata{sealed}}};
  const std::string sealed_text = serialize_frame_diretto({sigillata});
  EXPECT_NE(sealed_text.find(R"("busta":{"via":"sigillata","sigillata":{"ephemeral":)"), std::string::npos)
      << sealed_text;
  auto sealed_back = parse_frame_diretto(sealed_text);
  ASSERT_TRUE(sealed_back) << error_text(sealed_back);
  EXPECT_EQ(*sealed_back, FrameDiretto{sigillata});
}

TEST(FrameDiretto, UnknownKindsAndBrokenFrames) {
  auto unknown = parse_frame_diretto(R"({"t":"saluto","da":1})");
  ASSERT_TRUE(unknown) << error_text(unknown);
  // A kind the reader does not know is a value, not an error, and its extra member "da" is not
  // kept.
  EXPECT_EQ(*unknown, FrameDiretto{FrameDiretto::Ignoto{}});
  // Tolerance stops at the kind. A known kind fails on an unknown reason, on a missing "aperta",
  // or on a peer that is no UUID and an envelope that is absent; a frame without "t" or one that
  // is an array fails as well.
  for (const char* text : {R"({"t":"basta","perche":"stanco"})", R"({"t":"ricevuta","n":1,"presa":true})",
                           R"({"t":"consegna","n":1,"verso":"x","busta":{"via":"socket"}})", R"({"n":1})", "[]"}) {
    EXPECT_FALSE(parse_frame_diretto(text)) << text;
  }
}

}  // namespace
}  // namespace qv::protocol
