/*
 * Checks how consistency proofs and key transparency labels are read from JSON and written back.
 * Each accepted text goes to expect_reads_as with the value it must give and the one canonical
 * text that value is written as, so loose input forms and the strict output form are pinned
 * together. Refused texts go to expect_fails with the exact error wording. A change to member
 * order, type names or messages in the reader therefore shows up here.
 */
#include <gtest/gtest.h>

#include "qv/protocol/fiducia/kt.hpp"
#include "wire_samples.hpp"

namespace qv::protocol {
namespace {

namespace json = qv::protocol::json;
using namespace qv::protocol::test;

TEST(ConsistencyProofJson, BothFormsAndPathErrors) {
  const ConsistencyProof proof{4, 9, {bytes32(1), bytes32(2)}};
  // A path element travels as hex, so 32 bytes of value 1 become "01" repeated 32 times, 64 digits
  // in all.
  const std::string text = R"({"old_size":4,"new_size":9,"path":[")" + hex_run("01", 32) + R"(",")" +
                           hex_run("02", 32) + R"("]})";
  EXPECT_EQ(json::to_json(proof), text);
  expect_reads_as(text, proof, text);
  expect_reads_as(array_form(text), proof, text);
  // Members are found by name, whatever their order, but written back in a fixed one. An empty
  // path stays as [] and is not dropped.
  expect_reads_as(R"({"path":[],"new_size":1,"old_size":0})", ConsistencyProof{0, 1, {}},
                  R"({"old_size":0,"new_size":1,"path":[]})");
  // The first case is one byte short, 31 instead of 32. The last is the array form with two of its
  // three elements, which is reported by length and not by the missing member's name.
  const Malformed cases[] = {
      {R"({"old_size":4,"new_size":9,"path":[")" + hex_run("01", 31) + R"("]})", "attesi 32 byte"},
      {R"({"old_size":4,"new_size":9,"path":[1]})", "invalid type: integer `1`, expected a string"},
      {R"({"old_size":4,"new_size":9})", "missing field `path`"},
      {"[4,9]", "invalid length 2, expected struct ConsistencyProof with 3 elements"},
  };
  for (const auto& c : cases) expect_fails<ConsistencyProof>(c);
}

KtLabel username(std::string name) { return {KtLabel::Username{std::move(name)}}; }

TEST(KtLabelJson, TagBesideItsContent) {
  // The tenant handle is the one label here whose content is an object, so it also covers nested
  // members and an unknown member inside the content.
  const KtLabel tenant{KtLabel::TenantHandle{RealmId::public_realm(), "h"}};
  struct Case {
    std::string text;
    KtLabel expected;
    std::string written;
  };
  const std::string ada = R"({"species":"username","value":"ada"})";
  // The value may come before the species, so the reader cannot settle the content's type until it
  // has seen the tag. The species may also be an object with the variant name as its one key and
  // null as its value. Unknown members are skipped, and none of these variations survives writing.
  const Case cases[] = {
      {ada, username("ada"), ada},
      {R"({"value":"ada","species":"username"})", username("ada"), ada},
      {R"(["username","ada"])", username("ada"), ada},
      {R"({"species":"username","x":[1,{}],"value":"ada","y":0})", username("ada"), ada},
      {R"({"species":"aci","value":")" + kAci + R"("})", {KtLabel::Aci{uuid(kAci)}},
       R"({"species":"aci","value":")" + kAci + R"("})"},
      {R"({"species":"e164","value":"+390612345"})", {KtLabel::E164{"+390612345"}},
       R"({"species":"e164","value":"+390612345"})"},
      {R"({"species":"tenant_handle","value":{"realm":{"kind":"public"},"handle":"h","x":0}})", tenant,
       R"({"species":"tenant_handle","value":{"realm":{"kind":"public"},"handle":"h"}})"},
      {R"({"value":{"handle":"h","realm":["public"]},"species":"tenant_handle"})", tenant,
       R"({"species":"tenant_handle","value":{"realm":{"kind":"public"},"handle":"h"}})"},
      {R"({"species":{"username":null},"value":"ada"})", username("ada"), ada},
      {R"({"value":"ada","species":{"username":null}})", username("ada"), ada},
      {R"([{"username":null},"ada"])", username("ada"), ada},
  };
  for (const auto& c : cases) expect_reads_as(c.text, c.expected, c.written);
  EXPECT_EQ(kt_label_text(tenant), "tenant_handle:realm:PUBLIC:h");
}

// Errors must not depend on where the tag stands: species `phone` gives the same text before or
// after the value. With both members absent, species is the one reported. A repeated member is
// refused even when both copies hold the same text.
TEST(KtLabelJson, Malformed) {
  const std::string unknown = "unknown variant `phone`, expected one of `aci`, `e164`, `username`, `tenant_handle`";
  const Malformed cases[] = {
      {R"({"species":"e164"})", "missing field `value`"},
      {R"({"value":"x"})", "missing field `species`"},
      {"{}", "missing field `species`"},
      {R"({"species":"e164","value":"x","species":"e164"})", "duplicate field `species`"},
      {R"({"value":"x","value":"y","species":"e164"})", "duplicate field `value`"},
      {R"({"species":"e164","value":"x","value":"y"})", "duplicate field `value`"},
      {R"({"species":"phone","value":"x"})", unknown},
      {R"({"value":"x","species":"phone"})", unknown},
      {R"({"species":3,"value":"x"})", "invalid type: integer `3`, expected variant identifier"},
      {R"({"species":"tenant_handle","value":{"handle":"h"}})", "missing field `realm`"},
      {R"({"species":"tenant_handle","value":{"realm":{"kind":"public"}}})", "missing field `handle`"},
      {R"({"species":"tenant_handle","value":[{"kind":"public"},"h"]})",
       "invalid type: sequence, expected struct variant KtLabel::TenantHandle"},
      {R"({"species":"tenant_handle","value":"h"})",
       "invalid type: string \"h\", expected struct variant KtLabel::TenantHandle"},
      {R"({"species":"aci","value":5})", "invalid type: integer `5`, expected a formatted UUID string"},
      {"[]", "invalid length 0, expected adjacently tagged enum KtLabel"},
      {R"(["e164"])", "invalid length 1, expected adjacently tagged enum KtLabel"},
      {R"({"species":{"phone":null},"value":"x"})", unknown},
      {R"({"species":{"Username":null},"value":"x"})",
       "unknown variant `Username`, expected one of `aci`, `e164`, `username`, `tenant_handle`"},
      {R"({"species":{"e164":1},"value":"x"})", "invalid type: integer `1`, expected unit"},
      {R"({"species":{"e164":null,"aci":null},"value":"x"})", "expected value"},
      {R"({"species":{},"value":"x"})", "expected value"},
      {R"(["e164","x","y"])", "trailing characters"},
      {"true", "invalid type: boolean `true`, expected adjacently tagged enum KtLabel"},
  };
  for (const auto& c : cases) expect_fails<KtLabel>(c);
}

}  // namespace
}  // namespace qv::protocol
