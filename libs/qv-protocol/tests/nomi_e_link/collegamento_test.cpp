#include <gtest/gtest.h>

#include "link_fixture.hpp"
#include "qv/protocol/nomi_e_link/collegamento.hpp"

namespace qv::protocol {
namespace {

using namespace test_links;

const std::string kSite = std::string(kWebLinkSite);

TEST(ChunkBody, DotsEveryHundredCharacters) {
  EXPECT_EQ(chunk_body(""), "");
  EXPECT_EQ(chunk_body(std::string(100, 'a')), std::string(100, 'a'));
  EXPECT_EQ(chunk_body(std::string(101, 'a')), std::string(100, 'a') + ".a");
  EXPECT_EQ(chunk_body(std::string(250, 'a')), std::string(100, 'a') + "." + std::string(100, 'a') + "." + std::string(50, 'a'));
  EXPECT_EQ(chunk_body(std::string(200, 'a')), std::string(100, 'a') + "." + std::string(100, 'a'));
}

TEST(PercentDecodeLoose, DecodesOnlyWholeEscapes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"qv1%3Aab%23cd", "qv1:ab#cd"},
      {"%3a%2F", ":/"},
      {"100%", "100%"},
      {"%4", "%4"},
      {"%G1", "%G1"},
      {"%\u00e8", "%\u00e8"},
      {"%4\u00e8", "%4\u00e8"},
      {"%%41", "%A"},
      {"", ""},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(percent_decode_loose(input), expected) << input;
}

TEST(CanonicalLinkText, PrefixesAndDottedForms) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"qv3.ab.cd", "qv3:abcd"},
      {"  qv3:ab.cd\n", "qv3:abcd"},
      {"qvg3.ab.c#d", "qvg3:abc#d"},
      {"qv1:abc#12345678", "qv1:abc#12345678"},
      {"qvg1:00ff", "qvg1:00ff"},
      {"qvlink2:abcd", "qvlink2:abcd"},
      {"qvlink1:abcd", "qvlink1:abcd"},
      {"qvlink9:abcd", "qvlink9:abcd"},
      {"qv1.abcdef.12345678", "qv1:abcdef#12345678"},
      {"qv1.abcdef.12345678.more", "qv1:abcdef.12345678#more"},
      {"qv1.abcdef", "qv1:abcdef"},
      {"qvg1.00ff", "qvg1:00ff"},
      {"qvlink2.ab.cd", "qvlink2:ab#cd"},
      {"qv2.AAAA.AAAA", "qv2:AAAAAAAA"},
      {"qvg2.AA#AA.AA", "qvg2:AAAAAA"},
      {"Qv1:abc", std::nullopt},
      {"ciao", std::nullopt},
      {"", std::nullopt},
      {"qv1", std::nullopt},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(canonical_link_text(input), expected) << input;
}

TEST(ParseSharedLink, FindsTheLinkInAnyShape) {
  auto door_text = group_link_to_binary(sample_link(), 0x81, "qvg3:", Key32{}).value();
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {kSite + "/i#qv1.abcdef.12345678", "qv1:abcdef#12345678"},
      {kSite + "/i#qv1%3Aabcdef%2312345678", "qv1:abcdef#12345678"},
      {"  qv3:xyz  ", "qv3:xyz"},
      {"morvane://apri?x=1&g=qv1%3Aab%23cd&g=qv3:zz", "qv1:ab#cd"},
      {"morvane://apri?g=nonsense&g=qv3:zz", "qv3:zz"},
      {"morvane://qv1.ab.cd", "qv1:ab#cd"},
      {"guarda morvane://apri?g=qv3:zz", std::nullopt},
      {"https://elsewhere.example/i#qvlink2.abc", "qvlink2:abc"},
      {"qv1:ab#cd", "qv1:ab#cd"},
      {door_text, door_text},
      {"niente da vedere", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(parse_shared_link(input), expected) << input;
}

TEST(LinkToWebUrl, CompactFormsAreDotted) {
  auto compact = group_link_to_binary(sample_link(), 1, "qvg2:", std::nullopt).value();
  auto body = compact.substr(5);
  EXPECT_EQ(link_to_web_url(compact), kSite + "/g#qvg2." + chunk_body(body));
  EXPECT_EQ(link_to_web_url("qvg3:" + body), kSite + "/g#qvg3." + chunk_body(body));
  EXPECT_EQ(link_to_web_url("qv3:" + body), kSite + "/i#qv3." + chunk_body(body));
  // The path test needs the colon; the text is then only dotted where its colon would be.
  EXPECT_EQ(link_to_web_url("qvg2." + body), kSite + "/i#qvg2." + body);
  EXPECT_EQ(link_to_web_url("  niente: di#speciale "), kSite + "/i#niente. di.speciale");
  EXPECT_EQ(link_to_web_url("qvlink2:abc"), kSite + "/i#qvlink2.abc");

  auto invite_text = invite_to_compact_text(sample_invite()).value();
  auto url = link_to_web_url(invite_text);
  EXPECT_EQ(url, kSite + "/i#qv2." + chunk_body(invite_text.substr(4)));
  EXPECT_EQ(parse_invite(parse_shared_link(url).value()), sample_invite());
}

TEST(IsOwnWebLink, HostAndPath) {
  auto host = std::string(kWebLinkSite.substr(8));
  const std::vector<std::pair<std::string, bool>> cases = {
      {host + "/i", true},
      {"https://" + host + "/i#qv1.ab", true},
      {"http://" + host + "/g?x=1", true},
      {" " + host + "/g/", true},
      {"morvane://anything", true},
      {host + "/ix", false},
      {host + "/", false},
      {"https://other.example/i#qv1.ab", false},
      {"https://" + host + ".evil.example/i", false},
      {"ftp://" + host + "/i", false},
      {"", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(is_own_web_link(text), expected) << text;
}

}  // namespace
}  // namespace qv::protocol

namespace qv::protocol {
namespace {

TEST(CanonicalLinkText, CompactFormsBecomeLong) {
  auto invite = test_links::sample_invite();
  auto compact = invite_to_compact_text(invite).value();
  auto dotted = "qv2." + chunk_body(compact.substr(4));
  EXPECT_EQ(canonical_link_text(dotted), invite_to_text(invite));
  EXPECT_EQ(canonical_link_text(compact), invite_to_text(invite));

  auto link = test_links::sample_link();
  auto group = group_link_to_binary(link, 1, "qvg2:", std::nullopt).value();
  EXPECT_EQ(canonical_link_text("qvg2." + group.substr(5, 10) + "#" + group.substr(15)), group_link_to_text(link));

  // A body that does not read stays compact, so reading it reports the exact error.
  auto broken = "qvg2." + group.substr(5, group.size() - 6);
  auto canonical = canonical_link_text(broken).value();
  EXPECT_EQ(canonical, "qvg2:" + group.substr(5, group.size() - 6));
  EXPECT_EQ(parse_group_link(canonical).error(), ProtocolError::invalid_invite(InviteDecodeError::incompleto()));
}

TEST(LinkToWebUrl, LongFormsBecomeCompactWhenTheyFit) {
  auto invite = test_links::sample_invite();
  auto url = link_to_web_url(invite_to_text(invite));
  EXPECT_EQ(url, kSite + "/i#qv2." + chunk_body(invite_to_compact_text(invite)->substr(4)));
  EXPECT_EQ(parse_shared_link(url), invite_to_text(invite));

  // No compact form: the long text, dotted at its colon and its "#".
  auto big = invite;
  big.expires_at_ms = kCompactExpiryLimit;
  auto long_text = invite_to_text(big);
  auto hash = long_text.find('#');
  auto big_url = link_to_web_url(long_text);
  EXPECT_EQ(big_url, kSite + "/i#qv1." + long_text.substr(4, hash - 4) + "." + long_text.substr(hash + 1));
  EXPECT_EQ(parse_shared_link(big_url), long_text);
  EXPECT_EQ(parse_invite(parse_shared_link(big_url).value()), big);

  // A dot after the checksum moves the split, and the dot left in the body is no hex digit.
  auto extra = canonical_link_text("qv1." + long_text.substr(4, hash - 4) + "." + long_text.substr(hash + 1) + ".zz");
  EXPECT_EQ(extra, "qv1:" + long_text.substr(4, hash - 4) + "." + long_text.substr(hash + 1) + "#zz");
  EXPECT_EQ(parse_invite(*extra).error(),
            ProtocolError::invalid_invite(InviteDecodeError::rovinato("corpo non esadecimale")));

  auto link = test_links::sample_link();
  auto group_url = link_to_web_url(group_link_to_text(link));
  auto compact = group_link_to_binary(link, 1, "qvg2:", std::nullopt).value();
  EXPECT_EQ(group_url, kSite + "/g#qvg2." + chunk_body(compact.substr(5)));
  EXPECT_EQ(parse_group_link(parse_shared_link(group_url).value()), link);

  auto odd_token = link;
  odd_token.gettone = std::string(62, 'e');
  auto odd_text = group_link_to_text(odd_token);
  EXPECT_EQ(link_to_web_url(odd_text), kSite + "/g#qvg1." + odd_text.substr(5));
  EXPECT_EQ(parse_group_link(parse_shared_link(link_to_web_url(odd_text)).value()), odd_token);
}

}  // namespace
}  // namespace qv::protocol
