/*
 * Tests the binary forms of a group link, plain behind "qvg2:" and with a door key behind "qvg3:".
 * The helpers compact and door write a link, and the tests read it back, shorten its name or
 * damage it. For damage inside the record, compact_record takes the bytes out of the text, one
 * field is changed, and reseal wraps them again so that the field's own check is reached and not
 * the checksum. Links that the binary form cannot hold must give no text at all.
 */
#include <gtest/gtest.h>

#include "link_fixture.hpp"

namespace qv::protocol {
namespace {

using namespace test_links;

const Key32 kDoorKey = [] {
  Key32 k;
  k.fill(0x5A);
  return k;
}();

// value() throws when the link has no compact form, so these two helpers suit only links that have
// one. The version byte goes with the prefix: 1 with "qvg2:" and 0x81 (129) with "qvg3:".
std::string compact(const GroupLink& link) { return group_link_to_binary(link, 1, "qvg2:", std::nullopt).value(); }
std::string door(const GroupLink& link) { return group_link_to_binary(link, 0x81, "qvg3:", kDoorKey).value(); }

TEST(GroupLinkCompact, RoundTrips) {
  auto link = sample_link();
  EXPECT_EQ(parse_group_link(compact(link)), link);
  auto dotted = compact(link);
  // Index 4 is the separator after "qvg2". The binary forms accept a dot there, which the long
  // form refuses.
  dotted[4] = '.';
  EXPECT_EQ(parse_group_link(dotted), link);

  auto tenant = link;
  tenant.invito = tenant_invite();
  EXPECT_EQ(parse_group_link(compact(tenant)), tenant);

  auto porta = parse_group_link_porta(door(link)).value();
  EXPECT_EQ(porta.link, link);
  EXPECT_EQ(porta.porta, kDoorKey);
  // Blanks in front do not hide a door link.
  EXPECT_TRUE(is_door_group_link("  " + door(link)));
  EXPECT_FALSE(is_door_group_link(compact(link)));
}

TEST(GroupLinkCompact, LongNamesAreShortened) {
  auto link = sample_link();
  link.invito.display_name = std::string(30, 'd');
  // The first 16 bytes are "Gruppo dal nome " with its blank, so 15 bytes remain after the trim.
  // The display name of 30 bytes is kept whole; just the group name gives way.
  link.nome = "Gruppo dal nome davvero molto lungo";
  auto read = parse_group_link(compact(link)).value();
  // Cut to 16 bytes, then the blank at the cut is trimmed.
  EXPECT_EQ(read.nome, "Gruppo dal nome");
  EXPECT_EQ(read.invito, link.invito);
}

// Each case changes one field to something the record cannot give back exactly, and the writer
// must return nothing instead of a link that reads differently. The group length is one byte, so
// 512 hex digits (256 bytes) are one byte too many. The expiry limit itself is already outside the
// range.
TEST(GroupLinkCompact, NoCompactForm) {
  const std::vector<GroupLink> cases = {
      link_with([](GroupLink& l) { l.gettone = std::string(64, 'E'); }),
      link_with([](GroupLink& l) { l.gettone = std::string(62, 'e'); }),
      link_with([](GroupLink& l) { l.gruppo = "0A"; }),
      link_with([](GroupLink& l) { l.gruppo = ""; }),
      link_with([](GroupLink& l) { l.gruppo = std::string(512, 'a'); }),
      link_with([](GroupLink& l) { l.invito.username = "anna"; }),
      link_with([](GroupLink& l) { l.invito.chiave_accesso = std::string(64, 'a'); }),
      link_with([](GroupLink& l) { l.invito.display_name = std::string(256, 'a'); }),
      link_with([](GroupLink& l) { l.invito.expires_at_ms = kCompactExpiryLimit; }),
  };
  for (const auto& link : cases) EXPECT_EQ(group_link_to_binary(link, 1, "qvg2:", std::nullopt), std::nullopt);
}

// The group name gets 16 bytes beside a display name of 30 or 255 bytes, and 40 bytes beside an
// empty one. Trimming happens just when something was cut.
TEST(ShortenGroupName, Budget) {
  struct Case {
    std::string name;
    std::string display;
    std::string expected;
  };
  const std::string regional_a = "\U0001F1EE";  // regional indicators, 4 bytes each
  const std::string regional_b = "\U0001F1F9";
  // GCC 12 -O2 falsely reports this string join out of bounds (the PCH drops libstdc++'s pragma).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
  const std::vector<Case> cases = {
      {std::string(20, 'g'), std::string(30, 'd'), std::string(16, 'g')},
      {std::string(50, 'g'), "", std::string(40, 'g')},
      {std::string(50, 'g'), std::string(255, 'd'), std::string(16, 'g')},
      {std::string(40, 'g'), "", std::string(40, 'g')},
      // Exactly the budget stays, trailing blank included.
      {std::string(15, 'g') + " ", std::string(30, 'd'), std::string(15, 'g').append(" ")},
      // An accented letter across the bound is cut before it.
      {std::string(15, 'g').append("\u00e8xyz"), std::string(30, 'd'), std::string(15, 'g')},
      // A joiner at the cut goes.
      {std::string(13, 'g').append("\u200dxyz"), std::string(30, 'd'), std::string(13, 'g')},
      // A combining mark and a variation selector at the end go.
      {std::string(12, 'g').append("e\u0301\ufe0fxyz"), std::string(30, 'd'), std::string(12, 'g') + "e"},
      // Three indicators: the third is the first half of a flag.
      {"gggg" + regional_a + regional_b + regional_a + "xyz", std::string(30, 'd'), "gggg" + regional_a + regional_b},
      {std::string(8, 'g') + regional_a + regional_b + "xyz", std::string(30, 'd'), std::string(8, 'g') + regional_a + regional_b},
      {std::string(10, 'g') + "      xyz", std::string(30, 'd'), std::string(10, 'g')},
      {std::string(16, ' ') + "xyz", std::string(30, 'd'), ""},
  };
#pragma GCC diagnostic pop
  for (const auto& c : cases) {
    // The display name affects the budget but comes back unchanged.
    auto [name, display] = shorten_group_name(c.name, c.display);
    EXPECT_EQ(name, c.expected) << c.name;
    EXPECT_EQ(display, c.display);
  }
}

TEST(GroupLinkCompact, EachMutationHasItsError) {
  auto link = sample_link();
  auto text = compact(link);
  // The 5 skips the prefix with its separator. Every mutation below works on its own copy of this
  // record.
  auto record = compact_record(text, 5);
  auto label = kGroupLinkChecksumLabel;

  auto changed_checksum = text;
  changed_checksum.back() = changed_checksum.back() == 'A' ? 'B' : 'A';
  auto version_two = record;
  version_two[0] = 2;
  auto flag_two = record;
  // Sets one more bit and keeps the flags already there, so the unknown flag is the sole
  // difference.
  flag_two[1] |= 2;
  auto extra = record;
  extra.push_back(0);
  auto empty_group = record;
  empty_group[2] = 0;
  auto bad_key = record;
  // Offset 57: three header bytes (version, flags, group length), the sample's 6 group bytes, the
  // 32-byte token and 16 more bytes. A sample group of another length would move the key.
  auto key_at = 3 + 6 + 32 + 16;
  std::fill(bad_key.begin() + key_at, bad_key.begin() + key_at + 32, 0);
  auto name_cut = record;
  name_cut.resize(name_cut.size() - 5);
  auto long_group = record;
  long_group[2] = 200;
  auto body = text.substr(5);
  // 161 leaves a remainder of 1 when divided by 4, a length base64url cannot have. The case with
  // "*" is also 161 characters long but gets the alphabet error, so the alphabet is checked before
  // the length.
  std::string body_161(161, 'A');

  struct Case {
    std::string name;
    std::string text;
    ProtocolError error;
  };
  // Unknown versions, unknown flags and bytes left over count as a newer format, not as damage, so
  // the user is told something different from kIncompleto. Lengths that run past the end do count
  // as damage.
  const std::vector<Case> cases = {
      {"changed checksum", changed_checksum, kIncompleto},
      {"truncated body", text.substr(0, text.size() - 4), kIncompleto},
      {"impossible length", "qvg2:" + body_161, kIncompleto},
      {"outside the alphabet", "qvg2:" + body_161.substr(1) + "*", invite_error(InviteDecodeError::rovinato("corpo non in base64url"))},
      {"120 bytes", reseal("qvg2:", label, Bytes(record.begin(), record.begin() + 117)), kIncompleto},
      {"version 2", reseal("qvg2:", label, version_two), kPiuNuovo},
      {"flag 2", reseal("qvg2:", label, flag_two), kPiuNuovo},
      {"byte left over", reseal("qvg2:", label, extra), kPiuNuovo},
      {"empty group", reseal("qvg2:", label, empty_group), invite_error(InviteDecodeError::rovinato("gruppo vuoto"))},
      {"group past the end", reseal("qvg2:", label, long_group), kIncompleto},
      {"invalid verifying key", reseal("qvg2:", label, bad_key),
       invite_error(InviteDecodeError::rovinato("chiave di verifica non valida"))},
      {"name cut short", reseal("qvg2:", label, name_cut), kIncompleto},
      {"door text to the plain reader", door(link), kPiuNuovo},
      {"newer version", "qvg4:abc", kPiuNuovo},
      {"no prefix", "qvg", invite_error(InviteDecodeError::altro("non e un link di gruppo"))},
      {"an invite", invite_to_compact_text(sample_invite()).value(), invite_error(InviteDecodeError::altro("non e un link di gruppo"))},
  };
  for (const auto& c : cases) {
    auto result = parse_group_link(c.text);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name << ": " << result.error().text();
  }
}

TEST(GroupLinkDoor, Errors) {
  auto link = sample_link();
  auto door_record = compact_record(door(link), 5);
  auto not_door = invite_error(InviteDecodeError::altro("non \u00e8 un link di gruppo con una porta"));
  // The door reader turns away both other forms by prefix, with one message; the text after
  // "qvg1:" plays no part.
  EXPECT_EQ(parse_group_link_porta(compact(link)).error(), not_door);
  EXPECT_EQ(parse_group_link_porta("qvg1:00").error(), not_door);
  // A compact record behind the door prefix has version 1, not 129.
  EXPECT_EQ(parse_group_link_porta("qvg3:" + compact(link).substr(5)).error(), kPiuNuovo);
  auto dotted = door(link);
  dotted[4] = '.';
  EXPECT_EQ(parse_group_link_porta(dotted)->link, link);
  auto cut = door_record;
  // Keeps 3 + 6 + 32 + 20 = 61 bytes and fills up to 125 with zeros. The new checksum matches, so
  // the refusal comes from reading the record itself.
  cut.resize(3 + 6 + 32 + 20);
  cut.resize(125, 0);
  EXPECT_EQ(parse_group_link_porta(reseal("qvg3:", kGroupLinkChecksumLabel, cut)).error(), kIncompleto);
}

}  // namespace
}  // namespace qv::protocol
