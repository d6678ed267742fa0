/*
 * Checks how a deleted message is blanked in place, one-to-one and in a group, and which bodies
 * count as content. The tombstone tests fill a message, blank it and look at what is left; the
 * content test runs a table of texts and special bodies through body_has_content.
 */
#include "qv/store/messaggi/lapidi.hpp"

#include <gtest/gtest.h>

#include "qv/protocol/json.hpp"
#include "righe_di_prova.hpp"

namespace qv::store {
namespace {

protocol::MessageBody text_body(std::string text) {
  protocol::MessageBody::Text t;
  t.text = std::move(text);
  protocol::MessageBody b;
  b.value = std::move(t);
  return b;
}

TEST(LapidiTest, OneToOneTombstoneKeepsOnlyWhoWhenAndWhere) {
  protocol::SealedMessage m;
  m.peer = "realm:PUBLIC/aci:x";
  m.body = "testo segreto";
  m.uid = "u1";
  m.edited = true;
  m.reply_to = "u0";
  m.archive_recipients = {"archivio"};
  m.attachment = test::allegato("a1");
  m.a_vista_rif = test::allegato("a2");
  m.a_vista_aperte = {"d1"};
  m.forwarded = true;
  m.speciale = text_body("anche questo");
  sealed_message_blank(m);
  // Blanking must be idempotent: the copy taken after the first pass is compared with the result
  // of the second.
  auto once = m;
  sealed_message_blank(m);
  EXPECT_EQ(m, once);
  EXPECT_FALSE(m.edited);
  EXPECT_TRUE(m.deleted);
  EXPECT_EQ(m.uid, "u1");
  EXPECT_TRUE(m.forwarded);
  EXPECT_EQ(m.archive_recipients, std::vector<std::string>{"archivio"});
  // Searching the serialized form also finds remains in nested fields that no check above looks
  // at. The uid and the archive recipients are missing from the list because they survive.
  auto json = protocol::json::to_json(m);
  for (const char* gone : {"segreto", "anche questo", "a1", "a2", "d1", "u0"})
    EXPECT_EQ(json.find(gone), std::string::npos) << gone;
  EXPECT_NE(json.find(R"("body":"")"), std::string::npos);
}

TEST(LapidiTest, GroupTombstoneKeepsItsEditedFlag) {
  protocol::SealedGroupMessage m;
  m.sender = "realm:PUBLIC/aci:y";
  m.body = "testo segreto";
  m.uid = "u2";
  m.edited = true;
  m.attachment = test::allegato("a3");
  m.sondaggio.emplace();
  m.perche_non_partito = "entrato_qualcuno";
  sealed_group_message_blank(m);
  // The one-to-one tombstone clears this flag, the group one keeps it, so the two cannot share one
  // rule.
  EXPECT_TRUE(m.edited);
  EXPECT_TRUE(m.deleted);
  EXPECT_EQ(m.sender, "realm:PUBLIC/aci:y");
  EXPECT_FALSE(m.sondaggio || m.attachment || m.perche_non_partito);
  EXPECT_TRUE(m.body.empty());
}

protocol::MessageBody wrapped(protocol::MessageBody inner, bool agent) {
  protocol::MessageBody b;
  if (agent) b.value = protocol::MessageBody::DaUnAgente{std::move(inner)};
  else b.value = protocol::MessageBody::Inoltrato{std::move(inner)};
  return b;
}

TEST(LapidiTest, ContentTest) {
  protocol::MessageBody reaction;
  reaction.value = protocol::MessageBody::Reaction{};
  protocol::MessageBody::Text fine;
  // Text is left empty, so the call end alone has to make this body count as content.
  fine.chiamata = protocol::FineChiamata{"c1", protocol::FineChiamata::Come::SenzaRisposta, std::nullopt, false, true};
  const protocol::MessageBody call_end{fine};
  struct Case {
    const char* name;
    std::string text;
    bool other;
    std::optional<protocol::MessageBody> special;
    bool content;
  };
  // The first row mixes in U+3000 and U+00A0, so trimming ASCII blanks alone would fail it. A
  // special body that is just text does not count, even holding "x" and even behind two wrappers,
  // while a reaction or a call end counts through a wrapper too.
  const Case cases[] = {
      {"white space only", " \u3000\n\t\u00a0", false, std::nullopt, false},
      {"one letter", "a", false, std::nullopt, true},
      {"empty with an attachment", "", true, std::nullopt, true},
      {"wrapped text", "", false, wrapped(wrapped(text_body("x"), true), false), false},
      {"wrapped reaction", "", false, wrapped(reaction, false), true},
      {"plain text body", "", false, text_body("x"), false},
      {"an empty call end", "", false, call_end, true},
      {"a forwarded call end", "", false, wrapped(call_end, false), true},
  };
  for (const auto& c : cases) EXPECT_EQ(body_has_content(c.text, c.other, c.special), c.content) << c.name;
}

}  // namespace
}  // namespace qv::store
