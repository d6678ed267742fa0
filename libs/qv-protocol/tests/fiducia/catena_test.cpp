/*
 * Checks how an account's chain of signed acts is encoded, extended and compared with the
 * registry's key history. Chain makes an act against its current count and head, and push applies
 * it, so the next act follows on from it. To test a refusal, with() adds a candidate without
 * applying it, and chain_failure replays the whole list from the first key kA and returns the
 * error text. Time comes from the dates in the acts and from a clock value passed in, so no test
 * waits or reads the system clock.
 */
#include <gtest/gtest.h>

#include <functional>

#include "qv/crypto/cursor.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/fiducia/catena.hpp"
#include "test_keys.hpp"

namespace qv::protocol {
namespace {

using test::TestKey;

// Far later than the dates used in most cases, so an act is refused as coming from the future only
// where a test aims at that.
constexpr std::uint64_t kNow = 1'000'000'000'000;
// 72 hours in milliseconds: 3 × 24 × 3,600 × 1,000.
constexpr std::uint64_t kDay3 = 259'200'000;

// The seeds are all different, here and on the next line, so no two names share a key. This
// matters because a key that has served once may not be named again.
const TestKey kA(1), kB(2), kC(3);
const TestKey kR1(11), kR2(12), kR3(13), kR4(14);

IdentityAddress address() { return {RealmId::public_realm(), *Uuid::parse("00000000-0000-4000-8000-0000000000aa")}; }

// Builds acts on top of a chain that is kept valid.
class Chain {
 public:
  // Begins with no acts and a head derived from the address and kA, which is why the replays below
  // must start from kA too.
  Chain() : state_(catena_partenza(address(), kA.key)) {}

  // A null before or reserve_before leaves that signature out, while the act's own key and the new
  // reserve always sign. Nothing is checked here, so the same call also produces the invalid acts
  // of the refusal cases.
  AttoCatena make(SpecieAtto specie, const TestKey& key, std::uint64_t at, const TestKey* before,
                  const TestKey* reserve_before, const TestKey& reserve) const {
    // Number and previous hash come from the present state, so an act made before a push no longer
    // fits after it.
    return make_chain_act(address(), state_.count, state_.head, specie, key.identity(), at,
                          before ? &before->seed : nullptr, reserve_before ? &reserve_before->seed : nullptr, key.seed,
                          reserve.seed);
  }
  // Applies the act to state_ in place. The error text is evaluated only when the check fails, so
  // error() is not read from a successful result.
  Chain& push(const AttoCatena& act) {
    auto r = apply_chain_act(state_, act, kNow);
    EXPECT_TRUE(r) << r.error().text();
    acts_.push_back(act);
    return *this;
  }
  Chain& arm(std::uint64_t at = 1000, const TestKey& reserve = kR1) {
    return push(make(SpecieAtto::Armamento, kA, at, nullptr, nullptr, reserve));
  }

  const StatoCatena& state() const { return state_; }
  // Works on a copy and leaves the chain as it was, so several candidates can be tried on the same
  // base.
  std::vector<AttoCatena> with(const AttoCatena& last) const {
    auto out = acts_;
    out.push_back(last);
    return out;
  }
  const std::vector<AttoCatena>& acts() const { return acts_; }

 private:
  // Advances together with acts_: replaying acts_ from kA must give this same state.
  StatoCatena state_;
  std::vector<AttoCatena> acts_;
};

// An empty string stands for success, so accepted and refused cases can be compared in the same
// way.
std::string failure(const std::expected<StatoCatena, ProtocolError>& r) { return r ? "" : r.error().text(); }
std::string chain_failure(const std::vector<AttoCatena>& acts, std::uint64_t now = kNow) {
  return failure(verify_account_chain(address(), kA.key, acts, now));
}

using S = SpecieAtto;

TEST(CatenaBytes, BodyTranscriptAndHashLayout) {
  Chain c;
  const AttoCatena act = c.make(S::Armamento, kA, 77, nullptr, nullptr, kR1);
  const Bytes body = catena_act_body(act);
  // Each read moves the reader on, so the checks must keep the order of the fields. Every field is
  // an eight-byte length followed by its content.
  ByteReader in(body);
  EXPECT_EQ(*in.u64_be(), 30u);
  EXPECT_EQ(as_text(*in.take(30)), "morvane/v1/catena-account/atto");
  EXPECT_EQ(*in.u64_be(), 53u);
  EXPECT_EQ(as_text(*in.take(53)), address_to_text(address()));
  EXPECT_EQ(*in.u64_be(), 8u);
  EXPECT_EQ(*in.u64_be(), 0u);
  // The previous hash is carried as 64 hex characters, not as 32 raw bytes.
  EXPECT_EQ(*in.u64_be(), 64u);
  EXPECT_EQ(as_text(*in.take(64)), to_hex(catena_partenza(address(), kA.key).head));
  EXPECT_EQ(*in.u64_be(), 1u);
  EXPECT_EQ(*in.u8(), 1u);
  // One field holds both public keys of the identity: the account key is compared and the 32 bytes
  // after it are skipped.
  EXPECT_EQ(*in.u64_be(), 64u);
  EXPECT_EQ(*in.array<32>(), kA.key);
  in.take(32);
  EXPECT_EQ(*in.u64_be(), 32u);
  EXPECT_EQ(*in.array<32>(), kR1.key);
  EXPECT_EQ(*in.u64_be(), 8u);
  EXPECT_EQ(*in.u64_be(), 77u);
  // The body ends with the date and holds no signatures. The act hash below covers a label and
  // this body, so altering a signature does not alter the hash.
  EXPECT_TRUE(in.at_end());

  const Bytes transcript = catena_firma_transcript(3, body);
  EXPECT_EQ(to_hex(ByteView(transcript).first(8)), "000000000000001f");
  EXPECT_EQ(as_text(ByteView(transcript).subspan(8, 31)), "morvane/v1/catena-account/firma");
  // Offset 39 is the 8 bytes of length plus the 31 of the label. The number 3 follows as a field
  // of length 1.
  EXPECT_EQ(to_hex(ByteView(transcript).subspan(39, 9)), "000000000000000103");
  EXPECT_EQ(transcript.size(), 8 + 31 + 8 + 1 + 8 + body.size());

  EXPECT_EQ(catena_act_hash(act), crypto::sha256_of_parts({as_bytes("morvane/v1/catena-account/hash"), body}));
  // The address and the first key both enter the starting head, so a chain begun for one account
  // cannot be continued for another.
  EXPECT_EQ(catena_partenza(address(), kA.key).head,
            crypto::sha256_of_parts({as_bytes("morvane/v1/catena-account/partenza"),
                                     as_bytes(address_to_text(address())), kA.key}));
}

TEST(CatenaApply, AcceptingChainKeepsItsState) {
  Chain c;
  c.arm(1000);
  // Has the same date as the arming, which is allowed: dates may stand still but not go back.
  c.push(c.make(S::Rinnovo, kA, 1000, nullptr, &kR1, kR2));
  // A rotation needs two signatures from before it, the outgoing account key and the current
  // reserve, and names a fresh reserve.
  c.push(c.make(S::Rotazione, kB, 2000, &kA, &kR2, kR3));
  const StatoCatena& s = c.state();
  EXPECT_EQ(s.count, 3u);
  EXPECT_EQ(s.current_key, kB.key);
  EXPECT_EQ(s.reserve, kR3.key);
  EXPECT_TRUE(s.armed);
  EXPECT_EQ(s.key_history, (std::vector<Key32>{kA.key, kB.key}));
  // Account keys and reserves share one list in order of appearance; the rotation adds its account
  // key kB before its reserve kR3.
  EXPECT_EQ(s.used_keys, (std::vector<Key32>{kA.key, kR1.key, kR2.key, kB.key, kR3.key}));
  EXPECT_EQ(s.head, catena_act_hash(c.acts().back()));
  EXPECT_EQ(s.act_hashes.size(), 3u);
  EXPECT_EQ(s.last_ms, 2000u);
  EXPECT_EQ(s.last_identity, kB.identity());
  auto replay = verify_account_chain(address(), kA.key, c.acts(), kNow);
  ASSERT_TRUE(replay);
  EXPECT_EQ(*replay, s);
}

TEST(CatenaApply, SixtyFourActsVerifySixtyFiveDoNot) {
  std::vector<TestKey> reserves;
  // Seeds 100 to 165 still fit in a byte and stay clear of the seeds of the named keys.
  for (int i = 0; i <= 65; ++i) reserves.emplace_back(static_cast<std::uint8_t>(100 + i));
  Chain c;
  c.arm(1, reserves[0]);
  // Each renewal is signed by the reserve that the act before it named. One arming and 63 renewals
  // make 64 acts, with reserves[63] as the last reserve.
  for (std::size_t i = 1; i < 64; ++i) c.push(c.make(S::Rinnovo, kA, 1, nullptr, &reserves[i - 1], reserves[i]));
  EXPECT_TRUE(verify_account_chain(address(), kA.key, c.acts(), kNow));
  StatoCatena full = c.state();
  // Correct in number, hash, keys and signatures, so the length is the only reason left to refuse
  // it.
  const AttoCatena extra = c.make(S::Rinnovo, kA, 1, nullptr, &reserves[63], reserves[64]);
  auto r = apply_chain_act(full, extra, kNow);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "catena dell'account non attendibile: catena troppo lunga");
  // Default-made acts would fail other checks as well; the expected text shows that the length is
  // looked at first.
  std::vector<AttoCatena> junk(65);
  EXPECT_EQ(chain_failure(junk), "catena dell'account non attendibile: catena troppo lunga");
}

struct RefusalCase {
  const char* name;
  std::function<std::vector<AttoCatena>()> acts;
  const char* detail;
};

TEST(CatenaApply, EveryRefusal) {
  // Where an act breaks more than one rule, the expected text also fixes which check speaks first.
  // Changing the number, for instance, spoils the signatures too, yet the number is what gets
  // reported.
  const std::vector<RefusalCase> cases = {
      {"other account",
       [] {
         Chain c;
         AttoCatena a = c.make(S::Armamento, kA, 1, nullptr, nullptr, kR1);
         // The aci stays the same; a different realm alone makes it another account.
         a.address.realm = RealmId::tenant(a.address.aci);
         return c.with(a);
       },
       "l'atto e di un altro account"},
      {"wrong number",
       [] {
         Chain c;
         AttoCatena a = c.make(S::Armamento, kA, 1, nullptr, nullptr, kR1);
         a.numero = 1;
         return c.with(a);
       },
       "l'atto non ha il numero che segue"},
      {"upper-case previous hash",
       [] {
         Chain c;
         AttoCatena a = c.make(S::Armamento, kA, 1, nullptr, nullptr, kR1);
         // The upper-case text would decode to the same bytes, so this shows that the hash is
         // compared as text.
         for (auto& ch : a.precedente) ch = static_cast<char>(std::toupper(ch));
         return c.with(a);
       },
       "l'atto non nomina quello che lo precede"},
      {"dated before",
       [] {
         Chain c;
         c.arm(1000);
         return c.with(c.make(S::Rinnovo, kA, 999, nullptr, &kR1, kR2));
       },
       "l'atto e datato prima di quello che lo precede"},
      {"dated in the future",
       [] {
         Chain c;
         return c.with(c.make(S::Armamento, kA, kNow + kAnticipoAmmessoMs + 1, nullptr, nullptr, kR1));
       },
       "l'atto e datato nel futuro"},
      {"reserve is the account key",
       [] {
         Chain c;
         return c.with(c.make(S::Armamento, kA, 1, nullptr, nullptr, kA));
       },
       "la riserva coincide con la chiave dell'account"},
      {"reserve named before",
       [] {
         Chain c;
         c.arm();
         // kR1 is rightly the signer as current reserve, but may not be named again as the new
         // one.
         return c.with(c.make(S::Rinnovo, kA, 1000, nullptr, &kR1, kR1));
       },
       "la riserva e gia stata usata"},
      {"reserve is an earlier account key",
       [] {
         Chain c;
         c.arm();
         c.push(c.make(S::Rotazione, kB, 1000, &kA, &kR1, kR2));
         // kA gave up its place to kB, yet stays among the used keys and so cannot return as a
         // reserve.
         return c.with(c.make(S::Rinnovo, kB, 1000, nullptr, &kR2, kA));
       },
       "la riserva e gia stata usata"},
      {"first act a rotation",
       [] {
         Chain c;
         // No reserve has been named yet, so kR1 has no standing to sign; the missing arming is
         // reported before the signatures are tried.
         return c.with(c.make(S::Rotazione, kB, 1, &kA, &kR1, kR2));
       },
       "un account non armato non puo ruotare ne rinnovare"},
      {"renewal without reserve signature",
       [] {
         Chain c;
         c.arm();
         return c.with(c.make(S::Rinnovo, kA, 1000, nullptr, nullptr, kR2));
       },
       "manca la firma della riserva"},
      {"renewal signed by another reserve",
       [] {
         Chain c;
         c.arm();
         return c.with(c.make(S::Rinnovo, kA, 1000, nullptr, &kR3, kR2));
       },
       "una firma dell'atto non verifica"},
      {"rotation back to the first key",
       [] {
         Chain c;
         c.arm();
         c.push(c.make(S::Rotazione, kB, 1000, &kA, &kR1, kR2));
         return c.with(c.make(S::Rotazione, kA, 1000, &kB, &kR2, kR3));
       },
       "la rotazione deve portare una chiave mai usata"},
      {"rotation to the current key",
       [] {
         Chain c;
         c.arm();
         return c.with(c.make(S::Rotazione, kA, 1000, &kA, &kR1, kR2));
       },
       "la rotazione deve portare una chiave mai usata"},
      {"rotation without the key before",
       [] {
         Chain c;
         c.arm();
         return c.with(c.make(S::Rotazione, kB, 1000, nullptr, &kR1, kR2));
       },
       "manca la firma della chiave di prima"},
      {"rotation signed by the wrong key before",
       [] {
         Chain c;
         c.arm();
         return c.with(c.make(S::Rotazione, kB, 1000, &kC, &kR1, kR2));
       },
       "una firma dell'atto non verifica"},
      {"renewal changes the key",
       [] {
         Chain c;
         c.arm();
         return c.with(c.make(S::Rinnovo, kB, 1000, nullptr, &kR1, kR2));
       },
       "il rinnovo cambia la chiave"},
      {"renewal with the key-before signature",
       [] {
         Chain c;
         c.arm();
         // The added signature comes from the true account key and is still refused: an act may
         // carry only the signatures that its kind calls for.
         return c.with(c.make(S::Rinnovo, kA, 1000, &kA, &kR1, kR2));
       },
       "il rinnovo porta firme che non gli spettano"},
      {"second arming",
       [] {
         Chain c;
         c.arm();
         return c.with(c.make(S::Armamento, kA, 1000, nullptr, nullptr, kR2));
       },
       "l'armamento e solo il primo atto"},
      {"arming changes the key",
       [] {
         Chain c;
         return c.with(c.make(S::Armamento, kB, 1, nullptr, nullptr, kR1));
       },
       "l'armamento cambia la chiave"},
      {"arming with a reserve signature",
       [] {
         Chain c;
         return c.with(c.make(S::Armamento, kA, 1, nullptr, &kR2, kR1));
       },
       "l'armamento porta firme che non gli spettano"},
      {"arming with a key-before signature",
       [] {
         Chain c;
         return c.with(c.make(S::Armamento, kA, 1, &kA, nullptr, kR1));
       },
       "l'armamento porta firme che non gli spettano"},
      {"renewal without sheet before arming",
       [] {
         Chain c;
         return c.with(c.make(S::RinnovoSenzaFoglio, kA, 1, nullptr, nullptr, kR1));
       },
       "un account non armato non puo rinnovare"},
      {"renewal without sheet changes the key",
       [] {
         Chain c;
         c.arm();
         return c.with(c.make(S::RinnovoSenzaFoglio, kB, 1000, nullptr, nullptr, kR2));
       },
       "il rinnovo cambia la chiave"},
      {"renewal without sheet with a signature",
       [] {
         Chain c;
         c.arm();
         return c.with(c.make(S::RinnovoSenzaFoglio, kA, 1000, nullptr, &kR1, kR2));
       },
       "il rinnovo senza foglio porta firme che non gli spettano"},
      {"second renewal without sheet too early",
       [] {
         Chain c;
         c.arm();
         c.push(c.make(S::RinnovoSenzaFoglio, kA, 1000, nullptr, nullptr, kR2));
         // One millisecond after the first request, which is still waiting. After the full 72
         // hours a second one is accepted, as a later test shows.
         return c.with(c.make(S::RinnovoSenzaFoglio, kA, 1001, nullptr, nullptr, kR3));
       },
       "c'e gia un rinnovo senza foglio in attesa"},
      {"unknown kind",
       [] {
         Chain c;
         AttoCatena a = c.make(S::Armamento, kA, 1, nullptr, nullptr, kR1);
         a.specie = 5;
         return c.with(a);
       },
       "specie di atto sconosciuta"},
      {"kind zero",
       [] {
         Chain c;
         AttoCatena a = c.make(S::Armamento, kA, 1, nullptr, nullptr, kR1);
         a.specie = 0;
         return c.with(a);
       },
       "specie di atto sconosciuta"},
      {"corrupt own-key signature",
       [] {
         Chain c;
         AttoCatena a = c.make(S::Armamento, kA, 1, nullptr, nullptr, kR1);
         a.firma_chiave[5] ^= 1;
         return c.with(a);
       },
       "una firma dell'atto non verifica"},
      {"corrupt reserve signature",
       [] {
         Chain c;
         AttoCatena a = c.make(S::Armamento, kA, 1, nullptr, nullptr, kR1);
         // An arming has no earlier reserve, so this signature is the new reserve's own, and it
         // must verify even in the first act.
         a.firma_riserva[60] ^= 1;
         return c.with(a);
       },
       "una firma dell'atto non verifica"},
      {"body changed after signing",
       [] {
         Chain c;
         AttoCatena a = c.make(S::Armamento, kA, 1, nullptr, nullptr, kR1);
         // The new date is itself acceptable, so only the signatures can reveal the change.
         a.at_ms = 2;
         return c.with(a);
       },
       "una firma dell'atto non verifica"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chain_failure(c.acts()), std::string("catena dell'account non attendibile: ") + c.detail) << c.name;
  }
}

TEST(CatenaApply, RefusalLeavesTheStateUnchanged) {
  Chain c;
  c.arm();
  StatoCatena state = c.state();
  const StatoCatena before = state;
  AttoCatena bad = c.make(S::Rinnovo, kA, 1000, nullptr, &kR1, kR2);
  // Spoils nothing but a signature, so the act gets past the checks on number, hash and date
  // before it fails. Anything written to the state on the way would show in the comparison.
  bad.firma_riserva[0] ^= 1;
  EXPECT_FALSE(apply_chain_act(state, bad, kNow));
  EXPECT_EQ(state, before);
}

TEST(CatenaApply, DatesAndTheTrustedClock) {
  Chain c;
  c.arm(1000);
  EXPECT_EQ(chain_failure(c.with(c.make(S::Rinnovo, kA, 1000, nullptr, &kR1, kR2))), "");
  // Dated exactly at the limit for a clock of 5000. The same act fails for a clock one millisecond
  // behind.
  const AttoCatena at_edge = Chain().make(S::Armamento, kA, 5000 + kAnticipoAmmessoMs, nullptr, nullptr, kR1);
  EXPECT_EQ(chain_failure({at_edge}, 5000), "");
  EXPECT_EQ(chain_failure({at_edge}, 4999), "catena dell'account non attendibile: l'atto e datato nel futuro");
}

TEST(CatenaPending, MaturesAfter72HoursOfActDates) {
  constexpr std::uint64_t t = 10'000;
  const auto base = [] {
    Chain c;
    c.arm(t);
    c.push(c.make(S::RinnovoSenzaFoglio, kA, t, nullptr, nullptr, kR2));
    return c;
  };
  {
    Chain c = base();
    ASSERT_TRUE(c.state().pending);
    // With t at 10,000 the new reserve takes over from 259,210,000; until then kR1 remains the
    // reserve.
    EXPECT_EQ(c.state().pending->da_ms, t + kDay3);
    EXPECT_EQ(c.state().reserve, kR1.key);
    EXPECT_EQ(chain_failure(c.with(c.make(S::RinnovoSenzaFoglio, kA, t + kDay3, nullptr, nullptr, kR3))), "");
  }
  struct Case {
    const char* name;
    std::uint64_t at;
    const TestKey* signer;
    bool ok;
  };
  // The dates of the acts decide, not the clock: kNow lies far beyond the 72 hours in every row,
  // yet an act dated one millisecond short of them still needs the old reserve.
  const Case cases[] = {
      {"matured, signed by the new reserve", t + kDay3, &kR2, true},
      {"matured, signed by the old reserve", t + kDay3, &kR1, false},
      {"not yet matured, signed by the old reserve", t + kDay3 - 1, &kR1, true},
      {"not yet matured, signed by the new reserve", t + kDay3 - 1, &kR2, false},
  };
  for (const auto& k : cases) {
    Chain c = base();
    EXPECT_EQ(chain_failure(c.with(c.make(S::Rinnovo, kA, k.at, nullptr, k.signer, kR3))).empty(), k.ok) << k.name;
  }
}

TEST(CatenaPending, AnOldReserveActCancelsThePendingRenewal) {
  constexpr std::uint64_t t = 10'000;
  Chain c;
  c.arm(t);
  c.push(c.make(S::RinnovoSenzaFoglio, kA, t, nullptr, nullptr, kR2));
  // kR1 is still the reserve one millisecond after the request, and its signature here drops the
  // pending kR2.
  c.push(c.make(S::Rinnovo, kA, t + 1, nullptr, &kR1, kR3));
  EXPECT_FALSE(c.state().pending);
  EXPECT_EQ(c.state().reserve, kR3.key);
  // Dated past the 72 hours, when kR2 would have taken over had the request not been cancelled.
  EXPECT_EQ(chain_failure(c.with(c.make(S::Rinnovo, kA, t + kDay3 + 5, nullptr, &kR2, kR4))),
            "catena dell'account non attendibile: una firma dell'atto non verifica");
  EXPECT_EQ(chain_failure(c.with(c.make(S::Rinnovo, kA, t + kDay3 + 5, nullptr, &kR3, kR4))), "");
  // kR2 never became the reserve, but having been named once is enough to bar it.
  EXPECT_EQ(chain_failure(c.with(c.make(S::Rinnovo, kA, t + 2, nullptr, &kR3, kR2))),
            "catena dell'account non attendibile: la riserva e gia stata usata");
}

TEST(CatenaRegistry, HistoryAgainstTheChain) {
  Chain c;
  c.arm();
  c.push(c.make(S::Rotazione, kB, 1000, &kA, &kR1, kR2));
  const auto a = kA.key;
  const auto b = kB.key;
  struct Case {
    const char* name;
    std::vector<Key32> history;
    std::vector<AttoCatena> acts;
    const char* text;
  };
  // Runs of the same key count once, so a, a, b, b, b is read as a, b. In the row starting with b
  // the replay begins from that first key, which gives another starting head, so the arming no
  // longer names its predecessor and this is reported before the keys are compared.
  const Case cases[] = {
      {"repeats collapse", {a, a, b, b, b}, c.acts(), ""},
      {"exact", {a, b}, c.acts(), ""},
      {"key returns", {a, b, a}, c.acts(),
       "catena dell'account non attendibile: la chiave dell'account e cambiata nel registro senza un atto che lo autorizzi"},
      {"log behind the chain", {a}, c.acts(), "catena dell'account non attendibile: le chiavi del registro non sono quelle della catena"},
      {"other keys", {a, kC.key}, c.acts(), "catena dell'account non attendibile: le chiavi del registro non sono quelle della catena"},
      {"empty history", {}, c.acts(), "catena dell'account non attendibile: la storia del registro e vuota"},
      {"chain fails first", {b, b}, c.acts(), "catena dell'account non attendibile: l'atto non nomina quello che lo precede"},
      {"empty chain", {a}, {}, ""},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(failure(check_chain_against_registry(address(), k.history, k.acts, kNow)), k.text) << k.name;
  }
  // With no acts the result is the starting state of the registry's only key, not an error.
  auto empty = check_chain_against_registry(address(), std::vector{a}, {}, kNow);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->count, 0u);
  EXPECT_EQ(empty->head, catena_partenza(address(), a).head);
}

}  // namespace
}  // namespace qv::protocol
