// The records nested in a message body's JSON form, as the message views read its kind.

#include <gtest/gtest.h>

#include "qv/protocol/json.hpp"
#include "qv/protocol/messaggi/message_body.hpp"

namespace qv::varco {
namespace {

using protocol::MessageBody;

// The member under `key` of the body's JSON form, its objects' keys in order; none when absent.
std::optional<std::string> member(const MessageBody& corpo, std::string_view key) {
  auto v = protocol::json::parse_value(protocol::message_body_to_json(corpo));
  for (const auto& m : *v->get_if<protocol::json::Value::Object>()) {
    if (m.key == key) return protocol::json::to_json(m.value);
  }
  return std::nullopt;
}

TEST(CorpiJson, PresenceRulesOfTheNestedRecords) {
  MessageBody testo{MessageBody::Text{"ciao"}};
  for (const auto* key : {"anteprima", "menzioni", "chiamata"}) EXPECT_EQ(member(testo, key), std::nullopt) << key;
  MessageBody con_anteprima{MessageBody::Text{"ciao", std::nullopt, protocol::AnteprimaLink{"https://a.example", "T", "", std::nullopt}}};
  EXPECT_EQ(member(con_anteprima, "anteprima"), R"({"titolo":"T","url":"https://a.example"})");

  MessageBody::StatoConversazione stato;
  stato.peer = "p";
  stato.recisione = protocol::Recisione{7, false, false};
  EXPECT_EQ(member(MessageBody{stato}, "recisione"), R"({"dal_ms":7})");
  EXPECT_EQ(member(MessageBody{stato}, "svuotata"), std::nullopt);

  EXPECT_EQ(member(MessageBody{MessageBody::Sfondo{std::nullopt, 1}}, "sfondo"), "null");

  protocol::VoceStoriaPropria voce;
  voce.id = "s";
  const auto storie = member(MessageBody{MessageBody::StoriePropie{{voce}}}, "voci").value_or("");
  for (const auto* atteso : {R"("allegato":null)", R"("pubblico":[])", R"("consegnate":[])", R"("viste":[])"}) {
    EXPECT_NE(storie.find(atteso), std::string::npos) << atteso << " in " << storie;
  }
  EXPECT_EQ(storie.find(R"("autore")"), std::string::npos) << storie;
}

}  // namespace
}  // namespace qv::varco
