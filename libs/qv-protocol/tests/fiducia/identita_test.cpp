/*
 * Tests the signed list of names from its encoded bytes up to the registry that holds the list in
 * force. Helpers build a valid list, encode and sign its body and wrap both in a frame. Some tests
 * take signatures and content rules alone, others feed whole frames to a registry and check what
 * it keeps after an acceptance or a refusal. The rest cover the health report at exact time
 * boundaries, the built-in list and the body reader.
 */
#include <gtest/gtest.h>

#include "qv/test/name_list_builder.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/protocol/fiducia/identita.hpp"
#include "test_keys.hpp"

namespace qv::protocol {
namespace {

// Signs bodies of the list with a fixed test key.
struct Signer : test::TestKey {
  using TestKey::TestKey;
  // The signature covers the label plus the body, not the bare body. The public key travels with
  // it, so a root can be matched.
  FirmaDellElenco sign(ByteView corpo) const { return {key, crypto::ed25519_sign(seed, name_list_signed_bytes(corpo))}; }
  RadiceDellElenco root(bool esclusa = false) const { return {key, esclusa}; }
};

// Different values of n give fingerprints that differ in each byte, so the order of a sorted
// result is easy to predict.
Bytes fingerprint(std::uint8_t n, std::size_t size = 32) { return Bytes(size, n); }

// Passes check_name_list for a version above zero, so a test that changes one thing is refused for
// that thing alone. Expected results below rely on its single delegation, fingerprint(1), and its
// lack of revocations.
ElencoDeiNomi list_v(std::uint64_t versione) {
  ElencoDeiNomi list;
  list.versione = versione;
  list.emesso = 1'000'000;
  list.scade = 2'000'000;
  list.nomi_di_servizio = {"api.esempio.invalid"};
  list.nomi_delle_macchine = {"m1.esempio.invalid"};
  list.deleghe = {{TipoDelega::spki_sha256(), fingerprint(1), "principale", 1'000'000, 5'000'000}};
  return list;
}

const Signer kRoot(1);
const Signer kOther(2);
const Signer kThird(3);

// The body is encoded once and each signer signs those same bytes. The list is not checked here,
// so one that breaks the rules can be framed too.
Bytes signed_frame(const ElencoDeiNomi& list, std::initializer_list<const Signer*> signers) {
  const Bytes corpo = test::body(list);
  std::vector<FirmaDellElenco> firme;
  for (const auto* s : signers) firme.push_back(s->sign(corpo));
  return test::frame(corpo, firme);
}

std::string refusal(const std::expected<Accolto, RifiutoDellElenco>& r) { return r ? "" : r.error().text(); }

TEST(NameListSignatures, SignedBytesAreLabelThenBody) {
  const Bytes body = {0x01, 0x02};
  Bytes expected = to_bytes("morvane/v1/identita/elenco-dei-nomi");
  expected.insert(expected.end(), body.begin(), body.end());
  EXPECT_EQ(name_list_signed_bytes(body), expected);
  EXPECT_EQ(name_list_signed_bytes({}).size(), 35u);
}

TEST(NameListSignatures, RootsDecide) {
  const Bytes corpo = test::body(list_v(2));
  FirmaDellElenco corrupt = kOther.sign(corpo);
  // One flipped bit spoils the signature but leaves the key alone, so the entry still matches a
  // known root and has to fail as an invalid signature, not as a stranger.
  corrupt.firma[0] ^= 1;
  const RadiceDellElenco roots[] = {kRoot.root(), kOther.root()};
  const RadiceDellElenco excluded[] = {kRoot.root(true)};
  const RadiceDellElenco only_root[] = {kRoot.root()};
  struct Case {
    const char* name;
    std::vector<FirmaDellElenco> firme;
    std::span<const RadiceDellElenco> roots;
    std::optional<RifiutoDellElenco::Kind> refusal;
  };
  // Signatures by unknown keys are passed over, so a stranger beside a root does no harm. A bad
  // signature under a known root is fatal even beside a good one: the corrupt kOther entry sinks
  // the valid kRoot one. With no signature from a usable root, the answer is RadiceSconosciuta.
  const Case cases[] = {
      {"root signature", {kRoot.sign(corpo)}, only_root, std::nullopt},
      {"only strangers", {kThird.sign(corpo)}, only_root, RifiutoDellElenco::Kind::RadiceSconosciuta},
      {"stranger and root", {kThird.sign(corpo), kRoot.sign(corpo)}, only_root, std::nullopt},
      {"valid then corrupt root", {kRoot.sign(corpo), corrupt}, roots, RifiutoDellElenco::Kind::FirmaNonValida},
      {"excluded root", {kRoot.sign(corpo)}, excluded, RifiutoDellElenco::Kind::RadiceSconosciuta},
      {"no roots", {kRoot.sign(corpo)}, {}, RifiutoDellElenco::Kind::RadiceSconosciuta},
      {"no signatures", {}, only_root, RifiutoDellElenco::Kind::RadiceSconosciuta},
      {"signature over another body", {kRoot.sign(Bytes{0x00})}, only_root, RifiutoDellElenco::Kind::FirmaNonValida},
  };
  for (const auto& c : cases) {
    auto r = verify_name_list_signatures({corpo, c.firme}, c.roots);
    if (!c.refusal) {
      EXPECT_TRUE(r) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().kind, *c.refusal) << c.name;
    }
  }
}

TEST(NameListSignatures, RootKeyThatIsNotAPointIsRefused) {
  const Bytes corpo = test::body(list_v(2));
  Key32 identity_point{};
  // A one followed by zero bytes encodes the neutral element of Ed25519. With such a key the
  // message drops out of the verification equation. Listing it as a root that is not excluded
  // makes the refusal come from the signature check, not the root lookup.
  identity_point[0] = 1;
  const RadiceDellElenco roots[] = {{identity_point, false}};
  auto r = verify_name_list_signatures({corpo, {{identity_point, Sig64{}}}}, roots);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, RifiutoDellElenco::Kind::FirmaNonValida);
}

std::string rule_failure(const ElencoDeiNomi& list) {
  auto r = check_name_list(list);
  return r ? "" : std::string(r.error().detail);
}

// Length and count limits are tested on both sides. Three labels of 63, one of 61 and three dots
// give 189 + 61 + 3 = 253 bytes, which passes; one more d makes 254, which fails. A delegation is
// a duplicate by kind and fingerprint together, whatever its machine.
TEST(NameListRules, Table) {
  struct Case {
    const char* name;
    std::function<void(ElencoDeiNomi&)> change;
    const char* detail;
  };
  const auto delega = [](std::uint8_t n, std::string machine) {
    return Delega{TipoDelega::spki_sha256(), fingerprint(n), std::move(machine), 10, 20};
  };
  // GCC 12 at -O2 falsely reports the joins of long temporary strings and texts below out of bounds.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
  const std::vector<Case> cases = {
      {"valid", [](ElencoDeiNomi&) {}, ""},
      {"version zero", [](ElencoDeiNomi& l) { l.versione = 0; }, "versione zero"},
      {"expiry before issue", [](ElencoDeiNomi& l) { l.scade = l.emesso - 1; }, "scadenza prima dell'emissione"},
      {"expiry equal to issue", [](ElencoDeiNomi& l) { l.scade = l.emesso; }, ""},
      {"no service name", [](ElencoDeiNomi& l) { l.nomi_di_servizio.clear(); }, "nessun nome di servizio"},
      {"name of 253 bytes",
       [](ElencoDeiNomi& l) { l.nomi_di_servizio = {std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." + std::string(61, 'd')}; },
       ""},
      {"name of 254 bytes",
       [](ElencoDeiNomi& l) { l.nomi_di_servizio = {std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." + std::string(62, 'd')}; },
       "nome non valido"},
      {"label of 64 bytes", [](ElencoDeiNomi& l) { l.nomi_di_servizio = {std::string(64, 'a') + ".invalid"}; }, "nome non valido"},
      {"label of 63 bytes", [](ElencoDeiNomi& l) { l.nomi_di_servizio = {std::string(63, 'a') + ".invalid"}; }, ""},
      {"leading hyphen", [](ElencoDeiNomi& l) { l.nomi_di_servizio = {"-a.invalid"}; }, "nome non valido"},
      {"trailing hyphen", [](ElencoDeiNomi& l) { l.nomi_delle_macchine = {"a-.invalid"}; }, "nome non valido"},
      {"inner hyphen", [](ElencoDeiNomi& l) { l.nomi_delle_macchine = {"a-b.invalid"}; }, ""},
      {"empty label", [](ElencoDeiNomi& l) { l.nomi_di_servizio = {"a..invalid"}; }, "nome non valido"},
      {"final dot", [](ElencoDeiNomi& l) { l.nomi_di_servizio = {"a.invalid."}; }, "nome non valido"},
      {"empty name", [](ElencoDeiNomi& l) { l.nomi_di_servizio = {""}; }, "nome non valido"},
      {"upper case", [](ElencoDeiNomi& l) { l.nomi_di_servizio = {"A.invalid"}; }, "nome non valido"},
      {"same name in both lists", [](ElencoDeiNomi& l) { l.nomi_delle_macchine = l.nomi_di_servizio; }, "nome ripetuto"},
      {"same service name twice", [](ElencoDeiNomi& l) { l.nomi_di_servizio.push_back(l.nomi_di_servizio[0]); }, "nome ripetuto"},
      {"65 delegations",
       [&](ElencoDeiNomi& l) {
         // The delegation from list_v has to go first, as its fingerprint(1) would collide with
         // the one for i = 1. Bytes 0 to 64 are distinct, so only the count is wrong.
         l.deleghe.clear();
         for (int i = 0; i < 65; ++i) l.deleghe.push_back(delega(static_cast<std::uint8_t>(i), "m"));
       },
       "troppe deleghe"},
      {"64 delegations",
       [&](ElencoDeiNomi& l) {
         l.deleghe.clear();
         for (int i = 0; i < 64; ++i) l.deleghe.push_back(delega(static_cast<std::uint8_t>(i), "m"));
       },
       ""},
      {"31-byte spki fingerprint", [](ElencoDeiNomi& l) { l.deleghe[0].impronta = fingerprint(1, 31); }, "lunghezza dell'impronta"},
      {"64-byte other fingerprint",
       [](ElencoDeiNomi& l) { l.deleghe[0] = {TipoDelega::altro("x"), fingerprint(1, 64), "m", 1, 1}; }, ""},
      {"65-byte other fingerprint",
       [](ElencoDeiNomi& l) { l.deleghe[0] = {TipoDelega::altro("x"), fingerprint(1, 65), "m", 1, 1}; },
       "lunghezza dell'impronta"},
      {"empty other fingerprint",
       [](ElencoDeiNomi& l) { l.deleghe[0] = {TipoDelega::altro("x"), {}, "m", 1, 1}; }, "lunghezza dell'impronta"},
      {"machine with a dot", [](ElencoDeiNomi& l) { l.deleghe[0].macchina = "a.b"; }, "macchina non valida"},
      {"machine of 65 bytes", [](ElencoDeiNomi& l) { l.deleghe[0].macchina = std::string(65, 'a'); }, "macchina non valida"},
      {"machine of 64 bytes", [](ElencoDeiNomi& l) { l.deleghe[0].macchina = std::string(64, '-'); }, ""},
      {"empty machine", [](ElencoDeiNomi& l) { l.deleghe[0].macchina = ""; }, "macchina non valida"},
      {"renewal before issue", [](ElencoDeiNomi& l) { l.deleghe[0].rinnovo = l.deleghe[0].emessa - 1; }, "rinnovo prima dell'emissione"},
      {"renewal equal to issue", [](ElencoDeiNomi& l) { l.deleghe[0].rinnovo = l.deleghe[0].emessa; }, ""},
      {"same fingerprint, other machine", [&](ElencoDeiNomi& l) { l.deleghe.push_back(delega(1, "altra")); }, "delega ripetuta"},
      {"same bytes, other kind",
       [](ElencoDeiNomi& l) { l.deleghe.push_back({TipoDelega::altro("x"), fingerprint(1), "m", 1, 1}); }, ""},
      {"short revoked fingerprint",
       [](ElencoDeiNomi& l) { l.revoche = {{TipoDelega::spki_sha256(), fingerprint(9, 33), 0}}; }, "lunghezza dell'impronta"},
      {"repeated revocation",
       [](ElencoDeiNomi& l) { l.revoche = {{TipoDelega::spki_sha256(), fingerprint(9), 0}, {TipoDelega::spki_sha256(), fingerprint(9), 5}}; },
       "revoca ripetuta"},
  };
#pragma GCC diagnostic pop
  for (const auto& c : cases) {
    ElencoDeiNomi list = list_v(3);
    c.change(list);
    EXPECT_EQ(rule_failure(list), c.detail) << c.name;
  }
}

TEST(NameListRegistry, AcceptsAHigherSignedList) {
  auto registry = registry_from_list(list_v(1));
  const RadiceDellElenco roots[] = {kRoot.root()};
  ElencoDeiNomi next = list_v(2);
  next.deleghe.push_back({TipoDelega::spki_sha256(), fingerprint(2), "riserva", 1, 2});
  const Bytes frame = signed_frame(next, {&kRoot});
  auto r = accept_signed_name_list(registry, frame, roots);
  ASSERT_TRUE(r) << refusal(r);
  // No revocation came in, so the first flag is false; the added fingerprint(2) changes the set of
  // pins, so the second is true.
  EXPECT_EQ(*r, (Accolto{false, true}));
  EXPECT_EQ(registry.corrente(), next);
  // Acceptance replaces corrente but leaves base at the list the registry was made from, and
  // firmati keeps the received frame byte for byte.
  EXPECT_EQ(registry.base(), list_v(1));
  EXPECT_EQ(registry.firmati(), frame);
}

TEST(NameListRegistry, RefusalsLeaveTheRegistryUnchanged) {
  ElencoDeiNomi current = list_v(5);
  current.revoche = {{TipoDelega::spki_sha256(), fingerprint(7), 1}};
  // The version is high enough, so only the lost revocation stands against this list. The stranger
  // and corrupt signature cases reuse it and still expect a signature error, so signatures must be
  // judged before revocations are compared.
  ElencoDeiNomi forgets = list_v(6);
  ElencoDeiNomi bad_rules = list_v(6);
  bad_rules.revoche = current.revoche;
  bad_rules.nomi_di_servizio.clear();
  ElencoDeiNomi same_version = current;
  ElencoDeiNomi lower = current;
  lower.versione = 4;
  const RadiceDellElenco roots[] = {kRoot.root()};
  struct Case {
    const char* name;
    Bytes frame;
    const char* text;
  };
  // The bad body is correctly signed by the root, so its refusal comes from decoding. Versions
  // must rise strictly: with 5 held, both 5 and 4 are refused, and the text names the offered
  // version first.
  const Case cases[] = {
      {"bad frame", {0x02}, "elenco dei nomi mal formato: formato dell'elenco firmato"},
      {"stranger", signed_frame(forgets, {&kOther}), "elenco dei nomi firmato da una radice sconosciuta"},
      {"corrupt root signature", [&] {
         const Bytes corpo = test::body(forgets);
         FirmaDellElenco firma = kRoot.sign(corpo);
         firma.firma[10] ^= 0x40;
         return test::frame(corpo, {firma});
       }(), "firma dell'elenco dei nomi non valida"},
      {"bad rules", signed_frame(bad_rules, {&kRoot}), "elenco dei nomi mal formato: nessun nome di servizio"},
      {"bad body", test::frame(Bytes{0x00}, {kRoot.sign(Bytes{0x00})}), "elenco dei nomi mal formato: campi fuori ordine o ripetuti"},
      {"same version", signed_frame(same_version, {&kRoot}), "elenco dei nomi alla versione 5, non piu alta della 5"},
      {"lower version", signed_frame(lower, {&kRoot}), "elenco dei nomi alla versione 4, non piu alta della 5"},
      {"forgotten revocation", signed_frame(forgets, {&kRoot}), "l'elenco dei nomi dimentica una revoca"},
  };
  for (const auto& c : cases) {
    // Each case starts from a registry that already holds version 5, so a refusal has an accepted
    // frame to leave in place.
    auto registry = registry_from_list(list_v(1));
    ASSERT_TRUE(accept_signed_name_list(registry, signed_frame(current, {&kRoot}), roots));
    const Bytes held = *registry.firmati();
    EXPECT_EQ(refusal(accept_signed_name_list(registry, c.frame, roots)), c.text) << c.name;
    EXPECT_EQ(registry.corrente(), current) << c.name;
    EXPECT_EQ(registry.firmati(), held) << c.name;
  }
}

// In these cases the first flag follows a new revocation and the second a change in the pins.
// Version 2 revokes the only delegation, so the pins go from one to none and both are set. Version
// 3 changes the version number alone, so both are clear.
TEST(NameListRegistry, OutcomeFlags) {
  const RadiceDellElenco roots[] = {kRoot.root()};
  auto registry = registry_from_list(list_v(1));
  ElencoDeiNomi revoking = list_v(2);
  revoking.revoche = {{TipoDelega::spki_sha256(), fingerprint(1), 1}};
  auto r = accept_signed_name_list(registry, signed_frame(revoking, {&kRoot}), roots);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (Accolto{true, true}));
  EXPECT_TRUE(pinned_fingerprints(registry).empty());

  ElencoDeiNomi same = revoking;
  same.versione = 3;
  r = accept_signed_name_list(registry, signed_frame(same, {&kRoot}), roots);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (Accolto{false, false}));
}

TEST(NameListRegistry, ExpiredListIsAcceptedAndShownExpired) {
  const RadiceDellElenco roots[] = {kRoot.root()};
  auto registry = registry_from_list(list_v(1));
  ASSERT_TRUE(accept_signed_name_list(registry, signed_frame(list_v(2), {&kRoot}), roots));
  EXPECT_TRUE(name_list_health(registry, 3'000'000).elenco_scaduto);
}

TEST(NameListRegistry, RevokedFingerprintsAreNotPinned) {
  ElencoDeiNomi base = list_v(1);
  base.revoche = {{TipoDelega::spki_sha256(), fingerprint(4), 1}};
  auto registry = registry_from_list(base);
  ElencoDeiNomi next = list_v(2);
  next.revoche = base.revoche;
  next.deleghe.push_back({TipoDelega::spki_sha256(), fingerprint(4), "revocata", 1, 2});
  next.deleghe.push_back({TipoDelega::spki_sha256(), fingerprint(0), "prima", 1, 2});
  next.deleghe.push_back({TipoDelega::altro("y"), fingerprint(5), "altra", 1, 2});
  const RadiceDellElenco roots[] = {kRoot.root()};
  ASSERT_TRUE(accept_signed_name_list(registry, signed_frame(next, {&kRoot}), roots));
  EXPECT_TRUE(is_revoked(registry, TipoDelega::spki_sha256(), fingerprint(4)));
  EXPECT_FALSE(is_revoked(registry, TipoDelega::altro("x"), fingerprint(4)));
  Key32 f0, f1;
  f0.fill(0);
  f1.fill(1);
  // The delegations come in the order 1, 4, 0, 5. Fingerprint 4 drops out as revoked and 5 for its
  // other kind; the two left come back in ascending byte order, not list order.
  EXPECT_EQ(pinned_fingerprints(registry), (std::vector<Key32>{f0, f1}));
}

// Thirty days in seconds: 30 * 86,400.
constexpr std::uint64_t kDays30 = 2'592'000;

TEST(NameListHealth, RenewalWindows) {
  ElencoDeiNomi list = list_v(1);
  list.emesso = 0;
  list.scade = 10'000'000;
  // Machine b stands before a to show that the report sorts the names, and a has two delegations
  // but must appear once. The entry revocata, with renewal time 1, would be overdue in each case
  // if it were not revoked.
  list.deleghe = {{TipoDelega::spki_sha256(), fingerprint(1), "b", 0, 5'000'000},
                  {TipoDelega::spki_sha256(), fingerprint(2), "a", 0, 5'000'000},
                  {TipoDelega::altro("x"), fingerprint(3), "a", 0, 5'000'000},
                  {TipoDelega::spki_sha256(), fingerprint(4), "revocata", 0, 1}};
  list.revoche = {{TipoDelega::spki_sha256(), fingerprint(4), 0}};
  const auto registry = registry_from_list(list);
  struct Case {
    std::uint64_t now;
    std::vector<std::string> scadute, da_rinnovare;
  };
  const std::vector<std::string> both = {"a", "b"};
  // With renewal at 5,000,000 the window opens at 5,000,000 - 2,592,000 = 2,408,000, that second
  // included. From 5,000,000 on the delegation is overdue and leaves the renewal list. UINT64_MAX
  // covers a time at which now plus thirty days would wrap round to a small number.
  const Case cases[] = {
      {5'000'000 - kDays30 - 1, {}, {}},
      {5'000'000 - kDays30, {}, both},
      {4'999'999, {}, both},
      {5'000'000, both, {}},
      {UINT64_MAX, both, {}},
  };
  for (const auto& c : cases) {
    const auto health = name_list_health(registry, c.now);
    EXPECT_EQ(health.deleghe_scadute, c.scadute) << c.now;
    EXPECT_EQ(health.deleghe_da_rinnovare, c.da_rinnovare) << c.now;
    EXPECT_EQ(health.versione, 1u);
  }
}

TEST(NameListHealth, ExpiryAndFreezing) {
  ElencoDeiNomi list = list_v(1);
  list.emesso = 1'000;
  list.scade = 5'000'000;
  const auto registry = registry_from_list(list);
  struct Case {
    std::uint64_t now;
    bool scaduto, congelato;
  };
  // A list is frozen once more than thirty days have passed since emesso: 1,000 + 2,592,000 =
  // 2,593,000 is not yet frozen, one second later is. Expiry starts at scade itself. At time 0,
  // before the issue, an unsigned now - emesso would wrap to a huge value and report a freeze.
  const Case cases[] = {
      {0, false, false},
      {1'000 + kDays30, false, false},
      {1'000 + kDays30 + 1, false, true},
      {4'999'999, false, true},
      {5'000'000, true, true},
  };
  for (const auto& c : cases) {
    const auto health = name_list_health(registry, c.now);
    EXPECT_EQ(health.elenco_scaduto, c.scaduto) << c.now;
    EXPECT_EQ(health.congelato, c.congelato) << c.now;
  }
}

TEST(NameListBuiltin, FollowsItsOwnRules) {
  const ElencoDeiNomi list = builtin_name_list();
  EXPECT_TRUE(check_name_list(list));
  EXPECT_EQ(list.versione, 1u);
  // The gaps are whole days: expiry comes 31,536,000 seconds or 365 days after issue, and renewal
  // 15,638,400 seconds or 181 days after it.
  EXPECT_EQ(list.emesso, 1'794'355'200u);
  EXPECT_EQ(list.scade, 1'825'891'200u);
  EXPECT_EQ(list.nomi_di_servizio.size(), 3u);
  EXPECT_EQ(list.nomi_delle_macchine.size(), 2u);
  for (const auto& name : list.nomi_di_servizio) EXPECT_TRUE(name.ends_with(".invalid")) << name;
  std::vector<std::string> machines;
  for (const auto& d : list.deleghe) {
    machines.push_back(d.macchina);
    EXPECT_TRUE(d.tipo.is_spki_sha256());
    EXPECT_EQ(d.emessa, 1'794'355'200u);
    EXPECT_EQ(d.rinnovo, 1'809'993'600u);
  }
  EXPECT_EQ(machines, (std::vector<std::string>{"principale", "principale-scorta", "riserva", "riserva-scorta",
                                                "tessaldino", "tessaldino-scorta"}));
  EXPECT_TRUE(list.revoche.empty());
  EXPECT_EQ(pinned_fingerprints(registry_from_list(list)).size(), 6u);
}

TEST(NameListBody, ReaderAppliesTheRules) {
  ElencoDeiNomi list = list_v(0);
  // Encoding lets version 0 through, so the rule is applied on reading: the body is well formed
  // but is refused with the same detail that check_name_list gives.
  auto r = read_name_list_body(test::body(list));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().detail, "versione zero");
  EXPECT_TRUE(read_name_list_body(test::body(list_v(1))));
}

}  // namespace
}  // namespace qv::protocol
