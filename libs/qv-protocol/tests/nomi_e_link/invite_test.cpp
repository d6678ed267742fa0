#include <gtest/gtest.h>

#include "link_fixture.hpp"

namespace qv::protocol {
namespace {

using namespace test_links;

const ProtocolError kNoPrefix = invite_error(InviteDecodeError::altro("prefisso mancante"));
const ProtocolError kNotBase64 = invite_error(InviteDecodeError::rovinato("corpo non in base64url"));

TEST(Base64url, Codec) {
  EXPECT_EQ(base64url_encode(Bytes{}), "");
  EXPECT_EQ(base64url_encode(Bytes{0xFB}), "-w");
  EXPECT_EQ(base64url_encode(Bytes{0xFB, 0xFF}), "-_8");
  EXPECT_EQ(base64url_encode(Bytes{0xFB, 0xFF, 0xBF}), "-_-_");
  EXPECT_EQ(base64url_decode(""), Bytes{});
  EXPECT_EQ(base64url_decode("-_-_"), (Bytes{0xFB, 0xFF, 0xBF}));
  // Bits of the final group that fill no byte are ignored.
  EXPECT_EQ(base64url_decode("-x"), Bytes{0xFB});
  EXPECT_EQ(base64url_decode("-_9"), (Bytes{0xFB, 0xFF}));
  for (auto bad : {"A", "AAAAA", "-w==", "+w", "/w", "a b"}) EXPECT_EQ(base64url_decode(bad), std::nullopt) << bad;
}

TEST(ShortFields, WriteAndRead) {
  ByteWriter w;
  push_short_bytes(w, as_bytes("ciao"));
  push_short_bytes(w, as_bytes(""));
  push_short_bytes(w, Bytes{0xC3, 0x28});
  auto bytes = w.finish();
  ByteReader r(bytes);
  EXPECT_EQ(read_short_text(r), "ciao");
  EXPECT_EQ(read_short_text(r), "");
  EXPECT_EQ(read_short_text(r).error(), InviteDecodeError::rovinato("un nome non e UTF-8 valido"));
  EXPECT_EQ(read_short_text(r).error(), InviteDecodeError::incompleto());
  Bytes cut{5, 'a', 'b'};
  ByteReader short_reader(cut);
  EXPECT_EQ(read_short_text(short_reader).error(), InviteDecodeError::incompleto());
}

TEST(LooksNewerLink, Shapes) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"qv3:", true},       {"qvg3:", true},     {"qvg3.", true},     {"qv10:", true},
      {"qv11.x", true},     {"qvlink3:", true},  {"qvlink0:", true},  {" qv3:abc ", true},
      {"qv1:", false},      {"qv2.", false},     {"qvg1:", false},    {"qvg2.", false},
      {"qvlink1:", false},  {"qvlink2:", false}, {"qvx3:", false},    {"qv3", false},
      {"qv3x", false},      {"qv:", false},      {"QV3:", false},     {"qvgg3:", false},
      {"qv01:", true},      {"", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(looks_newer_link(text), expected) << text;
}

TEST(InviteCompact, RoundTrips) {
  auto upper = sample_invite();
  upper.chiave_accesso = std::string(64, 'C');
  for (const auto& invite : {sample_invite(), tenant_invite(), upper}) {
    auto text = invite_to_compact_text(invite).value();
    EXPECT_TRUE(text.starts_with("qv2:"));
    auto read = parse_invite(text).value();
    auto expected = invite;
    if (expected.chiave_accesso) expected.chiave_accesso = std::string(64, 'c');
    EXPECT_EQ(read, expected);
  }
}

TEST(InviteCompact, RecordLayout) {
  auto invite = tenant_invite();
  invite.display_name = "";
  auto record = compact_record(invite_to_compact_text(invite).value(), 4);
  // version, flags, ACI, keys, tenant, two empty names.
  ASSERT_EQ(record.size(), 2u + 16 + 64 + 16 + 2);
  EXPECT_EQ(record[0], 1);
  EXPECT_EQ(record[1], 4);
  EXPECT_EQ(Bytes(record.begin() + 2, record.begin() + 18), Bytes(invite.address.aci.bytes.begin(), invite.address.aci.bytes.end()));

  invite = sample_invite();
  invite.expires_at_ms = 1;
  invite.chiave_accesso.reset();
  invite.username = "u";
  invite.display_name = "d";
  record = compact_record(invite_to_compact_text(invite).value(), 4);
  EXPECT_EQ(record[1], 1);
  EXPECT_EQ(Bytes(record.begin() + 82, record.end()), (Bytes{0, 0, 0, 0, 0, 1, 1, 'u', 1, 'd'}));

  invite.expires_at_ms = 0;
  record = compact_record(invite_to_compact_text(invite).value(), 4);
  EXPECT_EQ(record[1], 0);
  EXPECT_EQ(Bytes(record.begin() + 82, record.end()), (Bytes{1, 'u', 1, 'd'}));
}

TEST(InviteCompact, NoCompactFormWhenItDoesNotFit) {
  const std::vector<Invite> too_big = {
      invite_with([](Invite& i) { i.expires_at_ms = kCompactExpiryLimit; }),
      invite_with([](Invite& i) { i.display_name = std::string(256, 'x'); }),
      invite_with([](Invite& i) { i.username = std::string(256, 'x'); }),
      invite_with([](Invite& i) { i.chiave_accesso = std::string(62, 'a'); }),
      invite_with([](Invite& i) { i.chiave_accesso = std::string(64, 'g'); }),
  };
  for (const auto& invite : too_big) EXPECT_EQ(invite_to_compact_text(invite), std::nullopt);
  auto edge = invite_with([](Invite& i) {
    i.expires_at_ms = kCompactExpiryLimit - 1;
    i.display_name = std::string(255, 'x');
  });
  EXPECT_EQ(parse_invite(invite_to_compact_text(edge).value()), edge);
}

TEST(InviteCompact, SeparatorsInTheBodyAreIgnored) {
  auto text = invite_to_compact_text(sample_invite()).value();
  auto body = text.substr(4);
  auto split = "qv2:" + body.substr(0, 10) + "." + body.substr(10, 30) + "#" + body.substr(40) + ".";
  EXPECT_EQ(parse_invite(split), sample_invite());
  EXPECT_EQ(parse_invite("\n  " + text + " \u3000"), sample_invite());
  EXPECT_EQ(parse_invite("qv2." + body).error(), kNoPrefix);
}

TEST(InviteCompact, EachMutationHasItsError) {
  auto text = invite_to_compact_text(sample_invite()).value();
  auto record = compact_record(text, 4);
  auto label = kInviteChecksumLabel;

  auto changed_checksum = text;
  changed_checksum.back() = changed_checksum.back() == 'A' ? 'B' : 'A';
  auto version_two = record;
  version_two[0] = 2;
  auto flags_eight = record;
  flags_eight[1] = 8 | 3;
  auto extra = record;
  extra.push_back(0);
  auto bad_key = record;
  std::fill(bad_key.begin() + 18, bad_key.begin() + 50, 0);
  auto tenant_cut = Bytes(record.begin(), record.begin() + 84);
  tenant_cut.push_back(0);  // 85 bytes and the checksum: 88 in all, but flag 4 needs 98
  tenant_cut[1] = 4;
  auto name_cut = record;
  name_cut.resize(name_cut.size() - 40);
  auto not_utf8 = record;
  // The username follows the ACI, keys and 6 expiry bytes: its first character.
  not_utf8[82 + 6 + 1] = 0xFF;
  auto key_cut = record;
  key_cut.resize(key_cut.size() - 1);

  struct Case {
    std::string name;
    std::string text;
    ProtocolError error;
  };
  const std::vector<Case> cases = {
      {"changed checksum", changed_checksum, kIncompleto},
      {"truncated body", text.substr(0, text.size() - 8), kIncompleto},
      {"86 bytes", reseal("qv2:", label, Bytes(record.begin(), record.begin() + 83)), kIncompleto},
      {"version 2", reseal("qv2:", label, version_two), kPiuNuovo},
      {"version 2, old checksum", "qv2:" + base64url_encode([&] {
         auto r = version_two;
         auto full = base64url_decode(std::string_view(text).substr(4)).value();
         r.insert(r.end(), full.end() - 3, full.end());
         return r;
       }()), kIncompleto},
      {"flags above 7", reseal("qv2:", label, flags_eight), kPiuNuovo},
      {"byte left over", reseal("qv2:", label, extra), kPiuNuovo},
      {"invalid verifying key", reseal("qv2:", label, bad_key),
       invite_error(InviteDecodeError::rovinato("chiave di verifica non valida"))},
      {"tenant cut short", reseal("qv2:", label, tenant_cut), kIncompleto},
      {"name cut short", reseal("qv2:", label, name_cut), kIncompleto},
      {"access key cut short", reseal("qv2:", label, key_cut), kIncompleto},
      {"name not UTF-8", reseal("qv2:", label, not_utf8), invite_error(InviteDecodeError::rovinato("un nome non e UTF-8 valido"))},
      {"five characters", "qv2:AAAAA", kNotBase64},
      {"padding", text + "=", kNotBase64},
      {"outside the alphabet", "qv2:" + text.substr(4, 20) + "+" + text.substr(25), kNotBase64},
      {"newer version", "qv3:anything", kPiuNuovo},
      {"newer dotted", "qv3.anything", kPiuNuovo},
      {"short text", "qv2", kNoPrefix},
      {"empty", "", kNoPrefix},
      {"other text", "ciao a tutti", kNoPrefix},
      {"group link", "qvg1:00", kNoPrefix},
  };
  for (const auto& c : cases) {
    auto result = parse_invite(c.text);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name << ": " << result.error().text();
  }
}

}  // namespace
}  // namespace qv::protocol
