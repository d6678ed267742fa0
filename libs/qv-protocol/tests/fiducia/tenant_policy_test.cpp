/*
 * Covers a tenant policy from signing to use: the bytes that are signed, the check of the
 * signature alone, the rules for replacing one policy by the next, and the binding of a session to
 * an admitted policy. Cases start from base_policy(), change some fields and compare the outcome
 * with an exact message, where an empty text stands for success. A changed policy has to be signed
 * again before a transition rule beyond the signature can be reached.
 */
#include <gtest/gtest.h>

#include <functional>

#include "qv/crypto/cursor.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/fiducia/tenant_policy.hpp"
#include "test_keys.hpp"

namespace qv::protocol {
namespace {

const test::TestKey kTenant(31);
const test::TestKey kOther(32);
const Uuid kTenantId = *Uuid::parse("11111111-2222-4333-8444-555555555555");

// Works on a copy and signs its transcript last; a field changed afterwards leaves the signature
// stale.
TenantPolicy sign(TenantPolicy p, const test::TestKey& key = kTenant) {
  p.signature = crypto::ed25519_sign(key.seed, tenant_policy_transcript(p));
  return p;
}

// Custody, floor and capabilities leave room on both sides, so the tests can loosen as well as
// tighten them: the floor of 2 can go down to 1 or up to 9.
TenantPolicy base_policy() {
  TenantPolicy p;
  p.realm = RealmId::tenant(kTenantId);
  p.domain = "esempio.it";
  p.epoch = 5;
  p.issued_at_ms = 1000;
  p.key_custody = KeyCustody::TenantManaged;
  p.data_residency = DataResidency::Italy;
  p.protocol_version_floor = 2;
  p.crypto_suite = CryptoSuite::Standard;
  p.capabilities = 0b111;
  return sign(p);
}

std::string failure(const std::expected<void, ProtocolError>& r) { return r ? "" : r.error().text(); }

TEST(TenantPolicyTranscript, Layout) {
  TenantPolicy p = base_policy();
  p.key_custody = KeyCustody::OnPremise;
  p.data_residency = DataResidency::TenantOwned;
  p.crypto_suite = CryptoSuite::National;
  p.protocol_version_floor = 0x0102;
  // The expected bytes are built by hand: framed() puts an eight-byte length before its part, and
  // a number is itself a framed part of eight big-endian bytes.
  ByteWriter w;
  const auto part = [&](ByteView v) { w.framed(v); };
  const auto num = [&](std::uint64_t v) {
    ByteWriter n;
    n.u64_be(v);
    part(n.view());
  };
  part(as_bytes("morvane/v1/tenant-policy"));
  part(as_bytes("realm:11111111-2222-4333-8444-555555555555"));
  part(as_bytes("esempio.it"));
  num(5);
  num(1000);
  // Custody is signed as one byte, 2 for OnPremise, while residency and suite are signed by name,
  // so that number and these names are part of what a signature covers. The floor takes two bytes,
  // high byte first.
  part(Bytes{2});
  part(as_bytes("TenantOwned"));
  part(Bytes{0x01, 0x02});
  part(as_bytes("National"));
  num(0b111);
  const Bytes t = tenant_policy_transcript(p);
  EXPECT_EQ(t, w.view());
  // The label has 24 bytes and its length field 8, so the length of the realm text starts at
  // offset 32: 0x2a is 42, "realm:" plus the 36 characters of a UUID. For the public realm it is
  // 12.
  EXPECT_EQ(to_hex(ByteView(t).subspan(32, 8)), "000000000000002a");

  TenantPolicy pub = p;
  pub.realm = RealmId::public_realm();
  EXPECT_EQ(to_hex(ByteView(tenant_policy_transcript(pub)).subspan(32, 8)), "000000000000000c");
  EXPECT_EQ(as_text(ByteView(tenant_policy_transcript(pub)).subspan(40, 12)), "realm:PUBLIC");
}

TEST(TenantPolicySignature, VerifyAlone) {
  const TenantPolicy p = base_policy();
  EXPECT_TRUE(verify_tenant_policy(p, kTenant.key));
  EXPECT_EQ(failure(verify_tenant_policy(p, kOther.key)), "policy non attendibile: firma non valida");
  Key32 not_a_point{};
  not_a_point[0] = 1;
  EXPECT_EQ(failure(verify_tenant_policy(p, not_a_point)), "policy non attendibile: firma non valida");
}

TEST(TenantPolicyTransition, Rules) {
  const TenantPolicy previous = base_policy();
  struct Case {
    const char* name;
    std::function<void(TenantPolicy&)> change;
    const char* text;
    // False leaves the old signature on the changed policy, for the case where the signature
    // itself must fail.
    bool resign = true;
  };
  // Some cases break two rules to pin which one is reported: signature before realm, realm before
  // domain, epoch before residency. Cases for the other rules raise the epoch to 6, since an equal
  // epoch is already refused. An issue time going back from 1000 to 1 is accepted, as the epoch
  // alone gives the order.
  const std::vector<Case> cases = {
      {"higher epoch", [](TenantPolicy& p) { p.epoch = 6; }, ""},
      {"identical document", [](TenantPolicy&) {}, "policy non attendibile: epoca non avanzata: documento riproposto o riportato indietro"},
      {"bad signature before other realm",
       [](TenantPolicy& p) { p.realm = RealmId::public_realm(); }, "policy non attendibile: firma non valida", false},
      {"other realm and domain",
       [](TenantPolicy& p) {
         p.realm = RealmId::tenant(*Uuid::parse("99999999-2222-4333-8444-555555555555"));
         p.domain = "altro.it";
         p.epoch = 6;
       },
       "policy incoerente: il documento e di un altro realm"},
      {"public realm", [](TenantPolicy& p) { p.realm = RealmId::public_realm(); p.epoch = 6; },
       "policy incoerente: il documento e di un altro realm"},
      {"other domain", [](TenantPolicy& p) { p.domain = "esempio.com"; p.epoch = 6; }, "policy incoerente: il dominio di policy e immutabile"},
      {"lower epoch with other residency",
       [](TenantPolicy& p) { p.epoch = 4; p.data_residency = DataResidency::Eu; },
       "policy non attendibile: epoca non avanzata: documento riproposto o riportato indietro"},
      {"other residency",
       [](TenantPolicy& p) { p.epoch = 6; p.data_residency = DataResidency::Eu; },
       "policy incoerente: la residenza dei dati e immutabile: cambiarla e una migrazione, non una policy"},
      {"custody back to operator",
       [](TenantPolicy& p) { p.epoch = 6; p.key_custody = KeyCustody::OperatorManaged; },
       "la policy amplierebbe invece di restringere: la custodia delle chiavi tornerebbe al gestore"},
      {"custody to premises", [](TenantPolicy& p) { p.epoch = 6; p.key_custody = KeyCustody::OnPremise; }, ""},
      {"lower floor", [](TenantPolicy& p) { p.epoch = 6; p.protocol_version_floor = 1; },
       "la policy amplierebbe invece di restringere: il minimo di versione di protocollo si abbasserebbe"},
      {"higher floor", [](TenantPolicy& p) { p.epoch = 6; p.protocol_version_floor = 9; }, ""},
      {"capability switched on", [](TenantPolicy& p) { p.epoch = 6; p.capabilities = 0b1111; },
       "la policy amplierebbe invece di restringere: la policy accenderebbe capacita che prima erano spente"},
      {"capability switched off", [](TenantPolicy& p) { p.epoch = 6; p.capabilities = 0b101; }, ""},
      {"suite and issue time alone",
       [](TenantPolicy& p) { p.epoch = 6; p.crypto_suite = CryptoSuite::Fips; p.issued_at_ms = 1; }, ""},
  };
  for (const auto& c : cases) {
    TenantPolicy next = previous;
    c.change(next);
    if (c.resign) next = sign(next);
    EXPECT_EQ(failure(check_policy_transition(next, kTenant.key, previous)), c.text) << c.name;
  }

  // Bit 1 is given up in narrow and comes back in wide, 0b101 to 0b111. That is refused although
  // the base policy had it, because the comparison is with the policy just before.
  TenantPolicy narrow = previous;
  narrow.capabilities = 0b101;
  narrow = sign(narrow);
  TenantPolicy wide = narrow;
  wide.epoch = 6;
  wide.capabilities = 0b111;
  EXPECT_FALSE(check_policy_transition(sign(wide), kTenant.key, narrow));

  // from_operator keeps a signature made for other contents and the step still passes: the
  // signature judged is that of the new document. Custody may go from operator to premises in one
  // step.
  TenantPolicy from_operator = previous;
  from_operator.key_custody = KeyCustody::OperatorManaged;
  TenantPolicy to_premises = previous;
  to_premises.epoch = 6;
  to_premises.key_custody = KeyCustody::OnPremise;
  EXPECT_TRUE(check_policy_transition(sign(to_premises), kTenant.key, from_operator));
}

// Holds what admission works with: the realm is compared with the policy's, and the other two
// members are written on success.
struct Session {
  RealmId realm;
  PolicyBinding policy;
  std::uint64_t capability_ceiling = 0;
};

TEST(TenantPolicyAdmission, BindsTheSession) {
  const TenantPolicy p = base_policy();
  Session s{p.realm, {"PUBLIC", 0, {}}, 0xFF};
  ASSERT_TRUE(admit_tenant_policy(s, p, kProtocolVersion));
  EXPECT_EQ(s.policy.domain, "esempio.it");
  EXPECT_EQ(s.policy.epoch, 5u);
  EXPECT_EQ(s.policy.digest, crypto::sha256_of_parts({as_bytes("morvane/v1/policy-digest"), tenant_policy_transcript(p),
                                                      p.signature}));
  EXPECT_EQ(s.capability_ceiling, 0b111u);

  // A flipped signature bit is still admitted, since the signature is judged by
  // verify_tenant_policy() and check_policy_transition() and not here. The transcript stays the
  // same, yet the digest changes, because it includes the signature.
  TenantPolicy resigned = p;
  resigned.signature[0] ^= 1;
  Session t{p.realm, {}, 0};
  ASSERT_TRUE(admit_tenant_policy(t, resigned, kProtocolVersion));
  EXPECT_EQ(tenant_policy_transcript(resigned), tenant_policy_transcript(p));
  EXPECT_NE(t.policy.digest, s.policy.digest);
}

TEST(TenantPolicyAdmission, RefusalsLeaveTheSessionAsItWas) {
  struct Case {
    const char* name;
    std::function<void(TenantPolicy&)> change;
    const char* text;
  };
  // The Fips case with floor 3 shows that the suite is judged before the floor. Floor 2 is
  // admitted at kProtocolVersion and 3 is refused, and 0b110 fails because bit 0, the text body,
  // is missing.
  const std::vector<Case> cases = {
      {"other realm", [](TenantPolicy& p) { p.realm = RealmId::public_realm(); },
       "policy incoerente: il documento di policy e di un altro realm"},
      {"fips with a high floor", [](TenantPolicy& p) { p.crypto_suite = CryptoSuite::Fips; p.protocol_version_floor = 3; },
       "policy non supportata: la suite crittografica richiesta dal tenant non e implementata da questa versione"},
      {"national", [](TenantPolicy& p) { p.crypto_suite = CryptoSuite::National; },
       "policy non supportata: la suite crittografica richiesta dal tenant non e implementata da questa versione"},
      {"floor 3", [](TenantPolicy& p) { p.protocol_version_floor = 3; },
       "policy non supportata: questa versione del client e sotto il minimo imposto dal tenant"},
      {"no capabilities", [](TenantPolicy& p) { p.capabilities = 0; },
       "policy non supportata: il tetto di capacita non ammette il corpo di testo"},
      {"no text body", [](TenantPolicy& p) { p.capabilities = 0b110; },
       "policy non supportata: il tetto di capacita non ammette il corpo di testo"},
  };
  // Domain, epoch and ceiling differ from those of base_policy(), so a partial write before a
  // refusal would show.
  const Session before{RealmId::tenant(kTenantId), {"vecchio", 1, {}}, 0x3};
  for (const auto& c : cases) {
    TenantPolicy p = base_policy();
    c.change(p);
    Session s = before;
    EXPECT_EQ(failure(admit_tenant_policy(s, p, kProtocolVersion)), c.text) << c.name;
    EXPECT_EQ(s.policy, before.policy) << c.name;
    EXPECT_EQ(s.capability_ceiling, before.capability_ceiling) << c.name;
  }
}

}  // namespace
}  // namespace qv::protocol
