#include "contatti/corpo_di_testo.hpp"

#include <gtest/gtest.h>

#include "qv/protocol/json.hpp"

namespace qv::client {
namespace {

using protocol::Menzione;

TEST(CleanMentions, KeepsWholeCharactersAndEachAddressOnce) {
  const std::string testo = "ciao è@bruno";  // "è" is two bytes, at 5 and 6
  const std::vector<Menzione> menzioni{
      {0, 4, "a"},                 // kept
      {5, 6, "b"},                 // ends inside "è"
      {6, 8, "c"},                 // starts inside "è"
      {4, 4, "d"},                 // empty
      {7, 14, "e"},                // past the end
      {5, 7, "f"},                 // kept, covers "è"
      {7, 13, "a"},                // same address again
      {7, 13, ""},                 // no address
      {7, 13, "g"},                // kept, to the end
  };
  const auto tenute = clean_mentions(testo, menzioni);
  EXPECT_EQ(tenute, (std::vector<Menzione>{{0, 4, "a"}, {5, 7, "f"}, {7, 13, "g"}}));
}

TEST(CleanMentions, StopsAtSixtyFour) {
  const std::string testo(100, 'x');
  std::vector<Menzione> menzioni;
  for (std::uint32_t i = 0; i < 70; ++i) menzioni.push_back({i, i + 1, "p" + std::to_string(i)});
  const auto tenute = clean_mentions(testo, menzioni);
  ASSERT_EQ(tenute.size(), 64U);
  EXPECT_EQ(tenute.back().indirizzo, "p63");
}

TEST(TextBody, WithoutMentionsTheMemberIsLeftOut) {
  const auto corpo = text_body("ciao", std::string("m1"), {});
  const auto& t = std::get<protocol::MessageBody::Text>(corpo.value);
  EXPECT_EQ(t.text, "ciao");
  EXPECT_EQ(t.reply_to, "m1");
  EXPECT_EQ(protocol::json::to_json(corpo).find("menzioni"), std::string::npos);
}

}  // namespace
}  // namespace qv::client
