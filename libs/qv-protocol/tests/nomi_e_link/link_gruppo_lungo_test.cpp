/*
 * Pins the long text form of a group link: "qvg1:" followed by the hex of a JSON object with four
 * string members. Links are written with group_link_to_text and read back with parse_group_link,
 * first to fix the exact bytes and then to show that nothing is lost. The error table builds
 * broken texts by hand and expects a particular error for each, so it also fixes which check
 * answers first.
 */
#include <gtest/gtest.h>

#include "link_fixture.hpp"

namespace qv::protocol {
namespace {

using namespace test_links;

const ProtocolError kBadHex = invite_error(InviteDecodeError::rovinato("gruppo o gettone non validi"));

// Takes any text, not just valid JSON, so a test can put broken content behind a correct prefix
// and correct hex.
std::string long_text(std::string_view json) { return "qvg1:" + to_hex(as_bytes(json)); }

TEST(GroupLinkLong, WritesMembersInNameOrder) {
  auto link = sample_link();
  auto text = group_link_to_text(link);
  auto json = R"({"gettone":")" + link.gettone + R"(","gruppo":")" + link.gruppo + R"(","invito":")" +
              invite_to_text(link.invito) + R"(","nome":"Gita in montagna"})";
  EXPECT_EQ(text, long_text(json));
  EXPECT_EQ(parse_group_link(text), link);
}

// The two tokens are upper-case hex and 62 digits (31 bytes). Neither has a compact form, so the
// long form must return them unchanged, and the 300-byte name uncut.
TEST(GroupLinkLong, KeepsWhatTheCompactFormCannot) {
  const std::vector<GroupLink> cases = {
      link_with([](GroupLink& l) { l.gettone = std::string(64, 'E'); }),
      link_with([](GroupLink& l) { l.gettone = std::string(62, 'e'); }),
      link_with([](GroupLink& l) { l.invito = sample_invite(); }),
      link_with([](GroupLink& l) { l.nome = std::string(300, 'n'); }),
  };
  for (const auto& link : cases) EXPECT_EQ(parse_group_link(group_link_to_text(link)), link);
}

TEST(GroupLinkLong, EachMutationHasItsError) {
  auto link = sample_link();
  auto invito = invite_to_text(link.invito);
  auto bad_sum = invito;
  // Picks a digit that differs from the present one, so the checksum is wrong whatever the sample
  // invite ends with.
  bad_sum.back() = bad_sum.back() == '0' ? '1' : '0';
  auto members = [&](std::string_view gettone, std::string_view gruppo, std::string_view inner) {
    return R"({"gettone":")" + std::string(gettone) + R"(","gruppo":")" + std::string(gruppo) + R"(","invito":")" +
           std::string(inner) + R"(","nome":"n"})";
  };
  auto text = group_link_to_text(link);
  struct Case {
    std::string name;
    std::string text;
    ProtocolError error;
  };
  // Damage to the hex or the JSON shape gives kIncompleto. Dropping one digit leaves an odd count,
  // while dropping two removes the whole closing brace. Next come the group and token, which must
  // be whole bytes of hex. An error of the inner invite is passed on as it is, except that a
  // missing prefix gets its own message.
  const std::vector<Case> cases = {
      {"not hex", "qvg1:zz", kIncompleto},
      {"odd digits", text.substr(0, text.size() - 1), kIncompleto},
      {"truncated", text.substr(0, text.size() - 2), kIncompleto},
      {"not JSON", long_text("ciao"), kIncompleto},
      {"array", long_text(R"(["aa","bb",")" + invito + R"(","n"])"), kIncompleto},
      {"member missing", long_text(R"({"gettone":"aa","gruppo":"bb","nome":"n"})"), kIncompleto},
      {"member not a string", long_text(R"({"gettone":"aa","gruppo":1,"invito":"qv1:","nome":"n"})"), kIncompleto},
      {"trailing value", long_text(members("aa", "bb", invito) + " 1"), kIncompleto},
      {"empty group", long_text(members("aa", "", invito)), kBadHex},
      {"token not hex", long_text(members("a", "bb", invito)), kBadHex},
      {"token with a letter g", long_text(members("ag", "bb", invito)), kBadHex},
      {"inner without prefix", long_text(members("aa", "bb", "ciao")),
       invite_error(InviteDecodeError::rovinato("l'invito dentro il link non si legge"))},
      {"inner with a wrong checksum", long_text(members("aa", "bb", bad_sum)), kIncompleto},
      {"inner newer", long_text(members("aa", "bb", "qv3:x")), invite_error(InviteDecodeError::piu_nuovo())},
      {"dot for colon", "qvg1." + text.substr(5), invite_error(InviteDecodeError::altro("non e un link di gruppo"))},
  };
  for (const auto& c : cases) {
    auto result = parse_group_link(c.text);
    // Stops the test if the text was read after all, because error() may not be called on a result
    // that holds a value.
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name << ": " << result.error().text();
  }
  // Upper-case hex and other members are read and kept as written.
  auto upper = parse_group_link(long_text(R"({"x":[],"nome":"n","invito":")" + invito +
                                          R"(","gruppo":"ABCD","gettone":"0F"})"));
  // The members come in reverse order here, so they are found by name and not by place.
  ASSERT_TRUE(upper);
  EXPECT_EQ(upper->gruppo, "ABCD");
  EXPECT_EQ(upper->gettone, "0F");
}

}  // namespace
}  // namespace qv::protocol
