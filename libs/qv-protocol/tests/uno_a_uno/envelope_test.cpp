/*
 * Checks how the envelope types and their nested records turn into JSON and back, down to the
 * wording of errors. Valid samples go through expect_reads_as, which takes an input text, the
 * expected value and the text that value is written as, so several accepted spellings share one
 * written form. Malformed samples are mostly made by editing a valid sample text, and each is
 * paired with its expected message. Reading is exercised straight from text and from values
 * already parsed into a held form, because the two routes can word the same mistake differently.
 */
#include <gtest/gtest.h>

#include "qv/protocol/uno_a_uno/envelope.hpp"
#include "wire_samples.hpp"

namespace qv::protocol {
namespace {

namespace json = qv::protocol::json;
using namespace qv::protocol::test;

// The comparison is on whole strings, so reordering members, adding whitespace or leaving out a
// null changes the result even if the JSON means the same.
TEST(EnvelopeJson, WritesEveryMemberInOrder) {
  EXPECT_EQ(json::to_json(sample_envelope()), envelope_json());
  EXPECT_EQ(json::to_json(bare_envelope()), bare_envelope_json());
}

TEST(EnvelopeJson, ReadsObjectAndArrayForms) {
  expect_reads_as(envelope_json(), sample_envelope(), envelope_json());
  expect_reads_as(array_form(envelope_json()), sample_envelope(), envelope_json());
  expect_reads_as(bare_envelope_json(), bare_envelope(), bare_envelope_json());
}

TEST(EnvelopeJson, ReadsFromEveryHeldForm) {
  for (auto form : {json::ValueForm::Buffered, json::ValueForm::Parsed}) {
    for (const auto& text : {envelope_json(), array_form(envelope_json())}) {
      // The form used for parsing is passed again to from_value below, so each pass of the loop
      // stays within one held form. The ASSERT checks come before the dereferences because a
      // failed result holds an error and no value.
      auto held = json::parse_value(text, form);
      ASSERT_TRUE(held) << held.error().text();
      auto got = json::from_value<Envelope>(*held, form);
      ASSERT_TRUE(got) << got.error().text() << "\n  for " << text;
      EXPECT_TRUE(*got == sample_envelope());
    }
    auto initial = json::from_value<InitialMessage>(*json::parse_value(initial_json(), form), form);
    ASSERT_TRUE(initial) << initial.error().text();
    EXPECT_TRUE(*initial == sample_initial());
  }
}

TEST(EnvelopeJson, MissingDefaultsAndNullsReadAsAbsent) {
  std::string text = bare_envelope_json();
  // Each pattern includes its trailing comma, so the text stays valid JSON after the erase. The
  // exact spelling must occur in the bare sample: if find fails, erase throws std::out_of_range.
  // The expected written form still has all three members, so absent ones are read as an empty
  // list or null and written out again.
  for (std::string_view member :
       {R"("archive_recipients":[],)", R"("required_capability":null,)", R"("fallback_text":null,)"}) {
    text.erase(text.find(member), member.size());
  }
  expect_reads_as(text, bare_envelope(), bare_envelope_json());
}

TEST(EnvelopeJson, ReadsMembersInReverseOrderAndSkipsUnknownKeys) {
  auto held = json::parse_value(envelope_json(), json::ValueForm::Buffered);
  ASSERT_TRUE(held);
  // This is a reference into held, so the reversal and the two additions below change the text
  // that to_json(*held) produces.
  auto& members = std::get<json::Value::Object>(held->data);
  std::reverse(members.begin(), members.end());
  // Differs from the real key only in its capital letter. It has to be ignored as unknown; if keys
  // were matched without regard to case, it would clash with the real version member.
  members.push_back({"Version", json::Value{std::uint64_t{9}}});
  // A nested unknown value, so skipping has to pass over a whole subtree and not just a scalar.
  members.push_back({"extra", *json::parse_value(R"({"a":[1,{"b":null}]})")});
  expect_reads_as(json::to_json(*held), sample_envelope(), envelope_json());
}

TEST(EnvelopeJson, HeaderKemMembers) {
  const std::string rk = q(hex_run("0a", 32));
  struct Case {
    std::string text;
    Header expected;
    std::string golden;
  };
  // 4294967295 is the largest u32, so the chain length is tested at its upper limit.
  Header bare{bytes32(0x0a), 4294967295u, 0, std::nullopt, std::nullopt};
  Header only_ct{bytes32(0x0a), 1, 2, std::nullopt, Bytes{0xab}};
  // An empty Bytes is present, unlike std::nullopt: it is written as "kem_public":"" while an
  // absent one is left out altogether.
  Header both{bytes32(0x0a), 1, 2, Bytes{}, Bytes{0xab}};
  const std::string bare_text = R"({"ratchet_key":)" + rk + R"(,"previous_chain_length":4294967295,"number":0})";
  const std::string only_ct_text = R"({"ratchet_key":)" + rk + R"(,"previous_chain_length":1,"number":2,"kem_ciphertext":"ab"})";
  const std::string both_text =
      R"({"ratchet_key":)" + rk + R"(,"previous_chain_length":1,"number":2,"kem_public":"","kem_ciphertext":"ab"})";
  // Null and missing KEM members both read as absent, and the written header omits them instead of
  // writing null. In array form the trailing elements may be dropped, but an absent kem_public
  // before a present kem_ciphertext needs a null to hold its place. "AB" reads as the byte 0xab
  // and is written back in lower case.
  const Case cases[] = {
      {bare_text, bare, bare_text},
      {R"({"ratchet_key":)" + rk + R"(,"previous_chain_length":4294967295,"number":0,"kem_public":null,"kem_ciphertext":null})",
       bare, bare_text},
      {"[" + rk + ",4294967295,0]", bare, bare_text},
      {only_ct_text, only_ct, only_ct_text},
      {"[" + rk + R"(,1,2,null,"AB"])", only_ct, only_ct_text},
      {both_text, both, both_text},
  };
  for (const auto& c : cases) expect_reads_as(c.text, c.expected, c.golden);
}

TEST(EnvelopeJson, InitialMessageForms) {
  expect_reads_as(initial_json(), sample_initial(), initial_json());
  expect_reads_as(array_form(initial_json()), sample_initial(), initial_json());

  InitialMessage none = sample_initial();
  none.one_time_prekey_id.reset();
  none.sender_username_hint.reset();
  // Cleared, not reset: this member has no absent state here, so it is written as an empty string
  // while the two optional members above become null.
  none.kem_ciphertext.clear();
  std::string written = initial_json();
  // Replaces the first "12" in the sample, so no earlier member may contain those digits. The
  // lengths 8 and 5 below count the quotes: six hex digits plus two, and three letters plus two.
  written.replace(written.find("12"), 2, "null");
  written.replace(written.find(R"("c0ffee")"), 8, R"("")");
  written.replace(written.find(R"("ada")"), 5, "null");
  EXPECT_EQ(json::to_json(none), written);
  std::string missing = written;
  // The first pattern takes its trailing comma and the second its leading one, which keeps the
  // object valid when the hint is its last member.
  for (std::string_view m : {R"("one_time_prekey_id":null,)", R"(,"sender_username_hint":null)"}) {
    missing.erase(missing.find(m), m.size());
  }
  expect_reads_as(missing, none, written);
}

TEST(EnvelopeJson, SmallRecordsInBothForms) {
  expect_reads_as(identity_json(), sample_identity(), identity_json());
  expect_reads_as(array_form(identity_json()), sample_identity(), identity_json());
  // Upper-case hex digits are accepted on input, while the expected written text is the lower-case
  // sample.
  const std::string upper = R"({"verifying":")" + hex_run("5A", 32) + R"(","dh":")" + hex_run("5B", 32) + R"("})";
  expect_reads_as(upper, sample_identity(), identity_json());

  // 18446744073709551615 is the largest u64. Passing it through a double would round it to 2^64,
  // so this also shows that integers keep full precision.
  const std::string policy = R"({"domain":"d","epoch":18446744073709551615,"digest":")" + hex_run("ff", 32) + R"("})";
  expect_reads_as(policy, PolicyBinding{"d", 18446744073709551615u, bytes32(0xff)}, policy);
  expect_reads_as(array_form(policy), PolicyBinding{"d", 18446744073709551615u, bytes32(0xff)}, policy);

  const std::string recipient = R"({"label":"l","public_key":")" + hex_run("01", 32) + R"("})";
  expect_reads_as(array_form(recipient), ArchiveRecipient{"l", bytes32(1)}, recipient);

  // A variant without content may be a bare string or a one-key object whose value is null.
  for (std::string_view tag : {R"("archived")", R"({"archived":null})"}) {
    auto d = json::from_json<DisclosureClass>(tag);
    ASSERT_TRUE(d) << d.error().text();
    EXPECT_EQ(*d, DisclosureClass::Archived);
  }
}

TEST(EnvelopeJson, MalformedEnvelopes) {
  const std::string e = envelope_json();
  // Changes only the first occurrence of the pattern. A pattern no longer found in the sample
  // makes replace throw std::out_of_range, so these edits must follow any change to the sample's
  // text.
  auto with = [&](std::string_view from, std::string_view to) {
    std::string t = e;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  auto without = [&](std::string_view member) { return with(member, ""); };
  const std::string digest = R"("digest":")" + hex_run("0d", 32) + "\"";
  // Where one text has several faults, the message shows which is met first. A second version
  // member is reported as a duplicate before its string value is judged, and with domain and epoch
  // both gone, domain is named. Edits that add an "x" key hand the leftover array to an unknown
  // member so the JSON stays well formed. Limits are tested one step past the end: 256 for u8,
  // 4294967296 for u32, and 31 or 33 bytes for a 32-byte field.
  const Malformed cases[] = {
      {without(R"("version":2,)"), "missing field `version`"},
      {with(R"("version":2)", R"("version":256)"), "invalid value: integer `256`, expected u8"},
      {with(R"("version":2)", R"("version":-1)"), "invalid value: integer `-1`, expected u8"},
      {with(R"("version":2,)", R"("version":2,"version":"x",)"), "duplicate field `version`"},
      {with(R"("disclosure_class":"archived")", R"("disclosure_class":"Archived")"),
       "unknown variant `Archived`, expected `none` or `archived`"},
      {with(R"("archive_recipients":[)", R"("archive_recipients":null,"x":[)"),
       "invalid type: null, expected a sequence"},
      {with(R"("public_key":")" + hex_run("a1", 32), R"("public_key":")" + hex_run("a1", 31)), "attesi 32 byte"},
      {with(digest, R"("digest":")" + hex_run("0d", 33) + "\""), "attesi 32 byte"},
      {with(digest, R"("digest":"0g")"), "Invalid character 'g' at position 1"},
      {with(digest, R"("digest":"abc")"), "Odd number of digits"},
      {with(R"(,"epoch":3)", ""), "missing field `epoch`"},
      {with(R"("domain":"acme.example","epoch":3,)", ""), "missing field `domain`"},
      {with(R"("capabilities":5)", R"("capabilities":"5")"), "invalid type: string \"5\", expected u64"},
      {with(R"("required_capability":4)", R"("required_capability":true)"), "invalid type: boolean `true`, expected u64"},
      {with(R"("fallback_text":"testo")", R"("fallback_text":3)"), "invalid type: integer `3`, expected a string"},
      {with(R"("ciphertext":[9,0,255])", R"("ciphertext":"0900ff")"), "invalid type: string \"0900ff\", expected a sequence"},
      {with(R"("ciphertext":[9,0,255])", R"("ciphertext":[9,0,256])"), "invalid value: integer `256`, expected u8"},
      {with(R"("previous_chain_length":1)", R"("previous_chain_length":4294967296)"),
       "invalid value: integer `4294967296`, expected u32"},
      {with(R"("kem_public":"010203")", R"("kem_public":"01020")"), "Odd number of digits"},
      {with(R"("n_f":[7,)", R"("n_f":[)"), "invalid length 31, expected an array of length 32"},
      {with(R"("n_f":[)", R"("n_f":")" + hex_run("07", 32) + R"(","x":[)"),
       "invalid type: string \"" + hex_run("07", 32) + "\", expected an array of length 32"},
      {with(R"("t_f":")" + hex_run("0f", 32) + "\"", R"("t_f":[1,2])"), "invalid type: sequence, expected a string"},
      {without(R"("franking":{"t_f":")" + hex_run("0f", 32) + R"(","r_f":")" + hex_run("0e", 32) + R"(","n_f":)" +
               e.substr(e.find("[7,"), e.find("]", e.find("[7,")) - e.find("[7,") + 1) +
               R"(,"sent_at_ms":1700000000000},)"),
       "missing field `franking`"},
      {R"([2,{"kind":"public"},["PUBLIC",0,")" + hex_run("00", 32) + R"("],[]])", "invalid length 4, expected struct Envelope with 10 elements"},
      {R"([2,{"kind":"public"}])", "invalid length 2, expected struct Envelope with 10 elements"},
      {"\"x\"", "invalid type: string \"x\", expected struct Envelope"},
  };
  for (const auto& c : cases) expect_fails<Envelope>(c);
}

TEST(EnvelopeJson, MalformedSmallRecords) {
  const std::string k = hex_run("5a", 32);
  const std::string t = q(hex_run("01", 32));
  const Malformed identity[] = {
      {R"({"dh":")" + k + R"("})", "missing field `verifying`"},
      {R"({"verifying":")" + k + R"(","dh":")" + hex_run("5b", 31) + R"("})", "attesi 32 byte"},
      {"[" + q(k) + "]", "invalid length 1, expected struct IdentityPublic with 2 elements"},
      {"3", "invalid type: integer `3`, expected struct IdentityPublic"},
  };
  for (const auto& c : identity) expect_fails<IdentityPublic>(c);

  // The two-element array is reported as length 3, not 2: a missing third element, n_f, is
  // accepted as absent, so reading fails only at index 3, the required sent_at_ms. The object case
  // likewise names sent_at_ms and not n_f. "T_F" counts as an unknown key, not a duplicate of t_f.
  const Malformed franking[] = {
      {"[" + t + "," + t + "]", "invalid length 3, expected struct Franking with 4 elements"},
      {"[" + t + "," + t + ",null]", "invalid length 3, expected struct Franking with 4 elements"},
      {R"({"t_f":)" + t + R"(,"r_f":)" + t + "}", "missing field `sent_at_ms`"},
      {R"({"t_f":)" + t + R"(,"T_F":1,"sent_at_ms":0})", "missing field `r_f`"},
  };
  for (const auto& c : franking) expect_fails<Franking>(c);

  const Malformed disclosure[] = {
      {"1", "expected value"},
      {R"({"archived":1})", "invalid type: integer `1`, expected unit"},
  };
  for (const auto& c : disclosure) expect_fails<DisclosureClass>(c);

  // In the last case both arrays are too short, yet the header's length is reported, since the
  // nested header is read before the missing ciphertext is noticed.
  const Malformed ratchet[] = {
      {R"({"header":[)" + t + R"(,0,0]})", "missing field `ciphertext`"},
      {"[[" + t + ",0,0]]", "invalid length 1, expected struct RatchetMessage with 2 elements"},
      {"[[" + t + ",0]]", "invalid length 2, expected struct Header with 5 elements"},
  };
  for (const auto& c : ratchet) expect_fails<RatchetMessage>(c);

  const Malformed initial[] = {
      {"[]", "invalid length 0, expected struct InitialMessage with 8 elements"},
      {array_form(initial_json()).substr(0, array_form(initial_json()).rfind(',')) + "]",
       "invalid length 7, expected struct InitialMessage with 8 elements"},
  };
  for (const auto& c : initial) expect_fails<InitialMessage>(c);
}

// Inside a frame the envelope is read from the frame's held members.
TEST(EnvelopeJson, MalformedHeldEnvelopes) {
  auto with = [](std::string_view from, std::string_view to) {
    std::string t = envelope_json();
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  const std::string digest = q(hex_run("0d", 32));
  // Surplus and shortage are worded differently: four elements give the generic sequence message,
  // while two name the struct. An integer as disclosure_class is told "expected string or map"
  // here, whereas reading the bare text 1 gives "expected value".
  const Malformed cases[] = {
      {with(R"({"domain":"acme.example","epoch":3,"digest":)" + digest + "}", R"(["acme.example",3,)" + digest + ",4]"),
       "invalid length 4, expected 3 elements in sequence"},
      {with(R"({"domain":"acme.example","epoch":3,"digest":)" + digest + "}", R"(["acme.example",3])"),
       "invalid length 2, expected struct PolicyBinding with 3 elements"},
      {with(R"("disclosure_class":"archived")", R"("disclosure_class":1)"),
       "invalid type: integer `1`, expected string or map"},
      {with(R"("disclosure_class":"archived")", R"("disclosure_class":{"archived":null,"none":null})"),
       "invalid value: map, expected map with a single key"},
      {with(R"("epoch":3)", R"("epoch":-1)"), "invalid value: integer `-1`, expected u64"},
      {with(R"({"label":"archivio",)", R"(["archivio"],{"label":"x",)"),
       "invalid length 1, expected struct ArchiveRecipient with 2 elements"},
  };
  for (const auto& c : cases) {
    auto held = json::parse_value(c.text, json::ValueForm::Buffered);
    // The edited texts must still be valid JSON, so that the failure comes from converting the
    // held value and not from parsing.
    ASSERT_TRUE(held) << held.error().text();
    auto got = json::from_value<Envelope>(*held, json::ValueForm::Buffered);
    ASSERT_FALSE(got) << c.text;
    // Compared in full, so a message from a held value must carry no line and column suffix.
    EXPECT_EQ(got.error().text(), c.error) << c.text;
  }
  // In the buffered form an empty object also passes as the variant's empty content, alongside
  // null.
  auto held = json::parse_value(R"({"archived":{}})", json::ValueForm::Buffered);
  auto empty_object = json::from_value<DisclosureClass>(*held, json::ValueForm::Buffered);
  ASSERT_TRUE(empty_object) << empty_object.error().text();
  EXPECT_EQ(*empty_object, DisclosureClass::Archived);
}

TEST(EnvelopeJson, ErrorsFromTextCarryTheirPosition) {
  auto got = json::from_json<IdentityPublic>(R"({"verifying":"00"})");
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().has_position());
  EXPECT_EQ(got.error().line, 1u);
  auto trailing = json::from_json<IdentityPublic>(identity_json() + "\r\n  x");
  ASSERT_FALSE(trailing);
  EXPECT_EQ(trailing.error().text(), "trailing characters at line 2 column 3");
  EXPECT_TRUE(json::from_json<IdentityPublic>(identity_json() + "\r\n  "));
}

}  // namespace
}  // namespace qv::protocol
