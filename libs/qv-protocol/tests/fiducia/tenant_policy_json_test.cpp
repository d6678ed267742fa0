/*
 * Checks the JSON form of a tenant policy against one golden text: what is written, which other
 * spellings are read as the same value, and how damaged texts are refused. The value and the text
 * are built separately and must be kept in step; damaged inputs are made by replacing or cutting
 * pieces of the golden text.
 */
#include <gtest/gtest.h>

#include "qv/protocol/fiducia/tenant_policy.hpp"
#include "wire_samples.hpp"

namespace qv::protocol {
namespace {

namespace json = qv::protocol::json;
using namespace qv::protocol::test;

// Floor and capabilities sit at the top of their ranges, u16 and u64, so the 65536 tried further
// down is the first floor that is too large.
TenantPolicy sample_policy() {
  TenantPolicy p;
  p.realm = RealmId::tenant(uuid(kTenant));
  p.domain = "acme.example";
  p.epoch = 3;
  p.issued_at_ms = 1700000000000;
  p.key_custody = KeyCustody::TenantManaged;
  p.data_residency = DataResidency::Italy;
  p.protocol_version_floor = 65535;
  p.crypto_suite = CryptoSuite::Standard;
  p.capabilities = 18446744073709551615u;
  p.signature = bytes64(0x3c);
  return p;
}
std::string policy_json() {
  return R"({"realm":{"kind":"tenant","id":")" + kTenant +
         R"("},"domain":"acme.example","epoch":3,"issued_at_ms":1700000000000,"key_custody":"tenant_managed",)"
         R"("data_residency":"italy","protocol_version_floor":65535,"crypto_suite":"standard",)"
         R"("capabilities":18446744073709551615,"signature":")" + hex_run("3c", 64) + R"("})";
}

TEST(TenantPolicyJson, WritesAndReadsBothForms) {
  EXPECT_EQ(json::to_json(sample_policy()), policy_json());
  expect_reads_as(policy_json(), sample_policy(), policy_json());
  expect_reads_as(array_form(policy_json()), sample_policy(), policy_json());

  auto held = json::parse_value(policy_json(), json::ValueForm::Buffered);
  ASSERT_TRUE(held);
  auto& members = std::get<json::Value::Object>(held->data);
  // Reversing the members puts signature first and realm last. Together with an unknown member,
  // upper-case hex and a unit variant spelled as a map to null, this must still read as the same
  // policy and be written in the golden form.
  std::reverse(members.begin(), members.end());
  members.push_back({"extra", json::Value{true}});
  std::string reordered = json::to_json(*held);
  // The 128 here and the 16 below are the lengths of the replaced pieces: 64 bytes in hex, and
  // tenant_managed with its quotes.
  reordered.replace(reordered.find(hex_run("3c", 64)), 128, hex_run("3C", 64));
  reordered.replace(reordered.find(R"("tenant_managed")"), 16, R"({"tenant_managed":null})");
  expect_reads_as(reordered, sample_policy(), policy_json());
}

TEST(TenantPolicyJson, Malformed) {
  auto with = [](std::string_view from, std::string_view to, std::string t = policy_json()) {
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  // Starts with the comma before the last member, so removing it leaves valid JSON. When domain is
  // removed as well, the earlier member is the one reported.
  const std::string sig = R"(,"signature":")" + hex_run("3c", 64) + "\"";
  // The last case keeps what stands before "italy": realm, domain, epoch, issue time and custody,
  // five elements of ten.
  const Malformed cases[] = {
      {with(sig, ""), "missing field `signature`"},
      {with(R"("domain":"acme.example",)", "", with(sig, "")), "missing field `domain`"},
      {with("65535", "65536"), "invalid value: integer `65536`, expected u16"},
      {with("65535", "-1"), "invalid value: integer `-1`, expected u16"},
      {with(R"("tenant_managed")", R"("Tenant_managed")"),
       "unknown variant `Tenant_managed`, expected one of `operator_managed`, `tenant_managed`, `on_premise`"},
      {with(R"("tenant_managed")", R"({"tenant_managed":1})"), "invalid type: integer `1`, expected unit"},
      {with(R"("italy")", R"("EU")"), "unknown variant `EU`, expected one of `eu`, `italy`, `tenant_owned`"},
      {with(R"("standard")", R"("quantum")"), "unknown variant `quantum`, expected one of `standard`, `fips`, `national`"},
      {with("18446744073709551615", "-5"), "invalid value: integer `-5`, expected u64"},
      {with(hex_run("3c", 64), hex_run("3c", 63)), "attesi 64 byte"},
      {"[" + array_form(policy_json()).substr(1, array_form(policy_json()).find(",\"italy\"") - 1) + "]",
       "invalid length 5, expected struct TenantPolicy with 10 elements"},
  };
  for (const auto& c : cases) expect_fails<TenantPolicy>(c);
}

}  // namespace
}  // namespace qv::protocol
