/*
 * Tests the TLS encoding used by MLS, from the variable-length header up to whole messages. Header
 * tests decode with a Reader and encode with a Writer, whose errors come out of finish(). Codec
 * tests go through tls::encode and tls::decode, comparing a commit with hand-written bytes and
 * feeding in damaged ones. The last tests cover rules beyond plain layout: which tags a message
 * must carry and which protocol version is accepted.
 */
#include <gtest/gtest.h>

#include "qv/crypto/hex.hpp"
#include "qv/mls/framing.hpp"
#include "qv/mls/tls.hpp"
#include "qv/test/vectors.hpp"

namespace qv::mls {
namespace {

TEST(TlsVectorHeader, DecodesEveryVector) {
  for (const auto& c : test::read_json("vectors/mls/deserialization.json")) {
    const auto header = test::hex(c["vlbytes_header"].get<std::string>());
    const auto length = c["length"].get<std::size_t>();
    tls::Reader r(header);
    auto decoded = r.varint();
    ASSERT_TRUE(decoded) << to_hex(header);
    EXPECT_EQ(*decoded, length);
    // The whole header must be used up, since a right value alone would not show how many bytes
    // were read.
    EXPECT_TRUE(r.at_end());
    // The writer picks the same, shortest, header.
    tls::Writer w;
    w.varint(length);
    EXPECT_EQ(*w.finish(), header);
  }
}

// The top two bits of the first byte give the header size: 00 one byte, 01 two, 10 four, and 11 is
// refused. A value must use the shortest form, so 4001 fails: it spends two bytes on 1, which fits
// in the six bits of a single byte.
TEST(TlsVectorHeader, RefusesMalformedHeaders) {
  struct Case {
    const char* hex;
    const char* why;
  };
  for (const auto& c : {Case{"c0", "prefix 11"}, Case{"ffffffff", "prefix 11"}, Case{"4001", "1 fits one byte"},
                        Case{"403f", "63 fits one byte"}, Case{"80003fff", "16383 fits two bytes"},
                        Case{"80000000", "0 in four bytes"}, Case{"40", "truncated"}, Case{"8000ab", "truncated"},
                        Case{"", "empty"}}) {
    auto bytes = *from_hex(c.hex);
    tls::Reader r(bytes);
    auto decoded = r.varint();
    ASSERT_FALSE(decoded) << c.why;
    EXPECT_EQ(decoded.error().kind, MlsError::Kind::Decode) << c.why;
  }
}

TEST(TlsVectorHeader, WriterRefusesPastTheLimit) {
  tls::Writer w;
  w.varint(tls::kMaxVectorLength);
  EXPECT_TRUE(w.finish());
  tls::Writer over;
  // varint() itself reports nothing here; the error is kept in the writer and returned by
  // finish().
  over.varint(tls::kMaxVectorLength + 1);
  auto out = over.finish();
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind, MlsError::Kind::Encode);
}

TEST(TlsVectorHeader, BodyLongerThanInputIsRefused) {
  // Header says 5 bytes, 4 follow.
  auto bytes = *from_hex("0501020304");
  auto decoded = tls::decode<Bytes>(bytes);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().kind, MlsError::Kind::Decode);
}

TEST(TlsCodec, RoundTripsFieldsOptionalsVectorsAndSelects) {
  Commit commit;
  // The 70-byte value is longer than 63, so its own header needs two bytes (4046). The three
  // proposals take 5, 7 and 75 bytes, 87 together or 0x57, which makes the outer header 4057.
  commit.proposals = {ProposalReference{Bytes{1, 2, 3}}, InlineProposal{Remove{7}},
                      InlineProposal{ExternalInit{Bytes(70, 0xaa)}}};
  auto bytes = tls::encode(commit);
  ASSERT_TRUE(bytes);
  // proposals<V>: reference(2) 03 010203 | proposal(1) remove(0003) 00000007 | proposal(1)
  // external_init(0006) 4046 aa.. ; then absent path.
  const std::string expected = "4057" "02" "03010203" "01" "0003" "00000007" "01" "0006" "4046" +
                               std::string(140, 'a') + "00";
  EXPECT_EQ(to_hex(*bytes), expected);
  auto back = tls::decode<Commit>(*bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, commit);
}

TEST(TlsCodec, RefusesBadInput) {
  struct Case {
    const char* hex;
    const char* why;
  };
  // Each is a Commit.
  for (const auto& c : {Case{"00", "ends before the optional"}, Case{"0002", "optional marker 2"},
                        Case{"00" "00" "00", "bytes left over"}, Case{"03" "09" "0000" "00", "unknown ProposalOrRef type"},
                        Case{"07" "01" "0063" "00000001" "00", "unknown proposal type"},
                        Case{"03" "01" "0003" "00", "vector ends inside an element"}}) {
    // In 03 01 0003 00 the vector holds three bytes, 01 0003, so the removed leaf index has none
    // left inside it. The final 00 lies outside the vector and must not be borrowed for it.
    auto bytes = *from_hex(c.hex);
    auto decoded = tls::decode<Commit>(bytes);
    ASSERT_FALSE(decoded) << c.why;
    EXPECT_EQ(decoded.error().kind, MlsError::Kind::Decode) << c.why;
  }
}

TEST(TlsCodec, VectorOfEmptyElementsIsRefused) {
  // Two bytes of vector body whose elements are senders without fields would never end.
  auto bytes = *from_hex("020304");
  tls::Reader r(bytes);
  // Each sender here is only its one-byte tag, so the body 03 04 gives two elements although
  // neither has fields.
  std::vector<std::variant<NewMemberProposalSender, NewMemberCommitSender>> senders;
  EXPECT_TRUE(tls::read(r, senders));
  EXPECT_EQ(senders.size(), 2u);
  // Reading this type takes no bytes at all, so the one-byte body could never be used up. The
  // reader has to report an error instead of looping.
  struct Nothing {
    QV_TLS_FIELDS()
  };
  auto empty = *from_hex("0100");
  tls::Reader er(empty);
  std::vector<Nothing> nothings;
  auto result = tls::read(er, nothings);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, MlsError::Kind::Decode);
}

TEST(TlsCodec, TagsThatDependOnOtherFieldsMustAgree) {
  PublicMessage message;
  message.content.sender = MemberSender{1};
  message.content.content = ApplicationContent{Bytes{1}};
  // A member sender without a membership tag cannot be written, nor a tag for another sender.
  EXPECT_FALSE(tls::encode(message));
  message.membership_tag = Bytes(32, 0);
  EXPECT_TRUE(tls::encode(message));
  message.content.sender = NewMemberProposalSender{};
  EXPECT_FALSE(tls::encode(message));
  // A commit needs its confirmation tag, other content must not have one.
  message.membership_tag.reset();
  // The sender is now one that needs no membership tag, so the confirmation tag alone decides the
  // two results below.
  message.content.content = CommitContent{};
  EXPECT_FALSE(tls::encode(message));
  message.auth.confirmation_tag = Bytes(32, 0);
  EXPECT_TRUE(tls::encode(message));
}

TEST(TlsCodec, MlsMessageOfAnotherVersionIsRefused) {
  MlsMessage message;
  message.version = 2;
  message.message = Welcome{};
  auto bytes = tls::encode(message);
  // Encoding does not check the version; decode_mls_message does. The same message with version 1
  // is read at the end, so the version is what caused the refusal.
  ASSERT_TRUE(bytes);
  auto decoded = decode_mls_message(*bytes);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().kind, MlsError::Kind::Decode);
  message.version = 1;
  EXPECT_TRUE(decode_mls_message(*tls::encode(message)));
}

}  // namespace
}  // namespace qv::mls
