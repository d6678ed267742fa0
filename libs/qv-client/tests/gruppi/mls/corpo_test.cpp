/*
 * Pins down the JSON form of a group body, both as it is written and as far as the reader
 * tolerates variations. Bodies are serialised and compared with literal text, then parsed back and
 * compared as values. The reader is lenient about what it does not know, such as new members or
 * actions, and strict about what it does: duplicates, missing fields and wrong types are refused.
 * Changing either side alone can break the exchange with clients that hold to this form.
 */
#include "gruppi/mls/corpo.hpp"

#include <gtest/gtest.h>

namespace qv::client::gruppi::mls {
namespace {

// Folds success and failure into one string, so that a failing row of the table can print the
// reader's reason.
std::string error_of(std::string_view text) {
  auto body = parse_group_body(as_bytes(text));
  return body ? std::string("ok") : body.error().text();
}

TEST(GroupBody, WrittenForm) {
  GroupBody body;
  body.text = "t";
  body.controllo = ControlloGruppo{ControlloGruppo::Chiamata{"c", PassoChiamata::Entro, false, {"schermo-v1"}}};
  body.scrittura = Scrittura{true, 5};
  EXPECT_EQ(as_text(serialize_group_body(body)),
            R"({"text":"t","archive_recipients":[],"uid":"","controllo":{"azione":"chiamata","call_id":"c",)"
            R"("passo":"entro","video":false,"capacita":["schermo-v1"]},"scrittura":{"attiva":true,"quando_ms":5}})");
  // An image control without an attachment writes an explicit null, unlike the body's own optional
  // members, which are left out when unset.
  body.controllo = ControlloGruppo{ControlloGruppo::Immagine{}};
  EXPECT_NE(as_text(serialize_group_body(body)).find(R"("controllo":{"azione":"immagine","allegato":null})"),
            std::string_view::npos);
  body.controllo = ControlloGruppo{ControlloGruppo::Ignoto{}};
  EXPECT_NE(as_text(serialize_group_body(body)).find(R"("controllo":{"azione":"ignoto"})"), std::string_view::npos);
  // The round trip starts from the Ignoto control set last, so it also shows that a written
  // "ignoto" reads back as Ignoto, together with text and scrittura.
  const auto back = parse_group_body(serialize_group_body(body));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, body);
}

TEST(GroupBody, ReaderFaults) {
  // Spaces may follow the object, but nothing else. Optional members accept null; text does not.
  // Body and control may also be arrays, read by position: the body may stop before its last
  // members, yet an element too many after "esco" is refused. The action need not come first, as
  // the "nome" before "azione" shows. Choices are bytes, so 256 is out of range. An unknown action
  // passes with whatever fields it has, whereas an unknown passo within a known action fails.
  const struct {
    std::string_view text;
    bool readable;
  } cases[] = {
      {R"({"text":"","archive_recipients":[]})", true},
      {R"({"text":"","archive_recipients":[]}  )", true},
      {R"({"text":"","archive_recipients":[]}x)", false},
      {R"({"text":"","archive_recipients":[],"text":""})", false},
      {R"({"archive_recipients":[]})", false},
      {R"({"text":"","archive_recipients":[],"attachment":null,"controllo":null,"permessi":null})", true},
      {R"({"text":null,"archive_recipients":[]})", false},
      {R"(["t",[],null,"u"])", true},
      {R"({"text":"","archive_recipients":[],"nuovo":{"a":[1,{"b":[null]}]}})", true},
      {R"({"text":"","archive_recipients":[],"controllo":{"azione":"futura","x":{"y":1}}})", true},
      {R"({"text":"","archive_recipients":[],"controllo":{"nome":"n","azione":"rinomina"}})", true},
      {R"({"text":"","archive_recipients":[],"controllo":["voto","t",[0,2]]})", true},
      {R"({"text":"","archive_recipients":[],"controllo":["esco","x"]})", false},
      {R"({"text":"","archive_recipients":[],"controllo":{"azione":"rinomina"}})", false},
      {R"({"text":"","archive_recipients":[],"controllo":{"azione":"rinomina","azione":"esco"}})", false},
      {R"({"text":"","archive_recipients":[],"controllo":{"azione":1}})", false},
      {R"({"text":"","archive_recipients":[],"controllo":{"azione":"voto","target":"t","scelte":[256]}})", false},
      {R"({"text":"","archive_recipients":[],"controllo":{"azione":"chiamata","call_id":"c","passo":"va","video":true}})",
       false},
      {R"({"text":"","archive_recipients":[],"controllo":"rinomina"})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text) == "ok", c.readable) << c.text << ": " << error_of(c.text);

  // The table only tells readable from unreadable; here the value is checked too. An unrecognised
  // action becomes Ignoto, so the control is present and not dropped.
  auto unknown = parse_group_body(as_bytes(R"({"text":"","archive_recipients":[],"controllo":{"azione":""}})"));
  ASSERT_TRUE(unknown);
  EXPECT_TRUE(std::holds_alternative<ControlloGruppo::Ignoto>(unknown->controllo->value));
  // A deep nesting in an unknown member is skipped, not followed.
  const std::string deep = R"({"text":"","archive_recipients":[],"x":)" + std::string(100, '[') + std::string(100, ']') + "}";
  EXPECT_EQ(error_of(deep), "ok");
}

}  // namespace
}  // namespace qv::client::gruppi::mls
