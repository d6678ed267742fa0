/*
 * Checks the username functions against tables of input and expected result. Normalisation either
 * gives a canonical name or reports the one rule that failed. Skeletons fold look-alike spellings
 * together, and the reserved-name and placeholder checks are tested with such spellings.
 * Placeholder names are derived from an identity address, and the last test uses them beside
 * ordinary labels to decide which names a change of members leaves in place.
 */
#include <gtest/gtest.h>

#include "qv/protocol/nomi_e_link/username.hpp"

namespace qv::protocol {
namespace {

// An empty realm selects the public realm; other text must be a UUID, as must aci, because value()
// is taken without looking at the parse result.
IdentityAddress address(std::string_view realm, std::string_view aci) {
  auto id = Uuid::parse(aci).value();
  if (realm.empty()) return {RealmId::public_realm(), id};
  return {RealmId::tenant(Uuid::parse(realm).value()), id};
}

// An empty expected marks a row that must fail, and rule is compared just for those rows. Rows
// that succeed leave it at its default, which then means nothing.
struct NormaliseCase {
  std::string input;
  std::string expected;  // empty when it fails
  UsernameRule rule = UsernameRule::Lunghezza;
};

// The accepted length runs from 3 ("a.b") to 32 bytes, with 2 and 33 refused. Trimming covers the
// ideographic and no-break spaces as well as ASCII blanks, while a space inside a name is a
// character error. "1abc" has permitted characters throughout, so it gets as far as the
// first-letter rule.
TEST(NormalizeUsername, FollowsTheRulesInOrder) {
  const std::vector<NormaliseCase> cases = {
      {"  Alice.Rossi\t", "alice.rossi"},
      {"\u3000BOB_\u00a0", "bob_"},
      {"a.b", "a.b"},
      {"a_b_", "a_b_"},
      {std::string(32, 'z'), std::string(32, 'z')},
      {"ab", "", UsernameRule::Lunghezza},
      {std::string(33, 'a'), "", UsernameRule::Lunghezza},
      // 17 accented letters are 34 bytes: the length rule comes first.
      {[] { std::string s; for (int i = 0; i < 17; ++i) s += "\u00e0"; return s; }(), "", UsernameRule::Lunghezza},
      {"\u00e0bc", "", UsernameRule::Caratteri},
      {"ab-c", "", UsernameRule::Caratteri},
      {"ab c", "", UsernameRule::Caratteri},
      {"1abc", "", UsernameRule::PrimaLettera},
      {"_abc", "", UsernameRule::PrimaLettera},
      {".abc", "", UsernameRule::PrimaLettera},
      {"a..b", "", UsernameRule::Punti},
      {"abc.", "", UsernameRule::Punti},
      // The full lower-case mapping turns the Kelvin sign into a plain k.
      {"\u212Aappa", "kappa"},
  };
  for (const auto& c : cases) {
    auto result = normalize_username(c.input);
    if (c.expected.empty()) {
      // ASSERT ends the test here, since error() on the next line has a meaning just for a failed
      // result.
      ASSERT_FALSE(result) << c.input;
      EXPECT_EQ(result.error(), ProtocolError::invalid_username(c.rule)) << c.input;
    } else {
      ASSERT_TRUE(result) << c.input;
      EXPECT_EQ(*result, c.expected);
    }
  }
}

// Letter pairs fold before repeats collapse: "rrn" becomes r plus m, giving "rm", whereas
// collapsing first would leave "rn" and then "m". "rnrn" becomes "mm" and then "m", and "b00k"
// becomes "book" and then "bok". Since l and 1 both fold to i, "hello" passes through "heiio" to
// "heio". Separators drop out.
TEST(UsernameSkeleton, FoldsLookAlikes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"corn", "com"},   {"hello", "heio"}, {"b00k", "bok"},     {"supp0rt", "suport"},
      {"support", "suport"}, {"a_b.c", "abc"}, {"rnrn", "m"},     {"rrn", "rm"},
      {"13457", "ieast"}, {"8ob", "bob"},    {"sconosciuto", "sconosciuto"},
      {"", ""},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(username_skeleton(input), expected) << input;
}

// Names are compared after folding, so case, digits, accents, Cyrillic look-alikes and separators
// do not hide a reserved word. Some words must match whole: "admin_1" folds to "admini", which is
// not "admin". Others also match with more text around them, as "ministero_salute" does. Names
// with nothing left after folding, such as "_.", are not reserved.
TEST(ReservedUsername, WordsPrefixesAndFolds) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"Supp0rt", true},
      {"admin_1", false},
      {"admin", true},
      {"ministero_salute", true},
      {"Polizia", true},
      {"the_morvane_team", true},
      {"M0RVANE", true},
      {"sconosciuto.1234", true},
      // "sconosciuto" written with the Cyrillic с and о.
      {"s\u0441\u043en\u043es\u0441iut\u043e", true},
      {"\u00e0iuto", true},
      {"Stra\u00dfe", false},
      {"\u03b1\u03b2\u03b3\u03b4", false},
      {"", false},
      {"_.", false},
      {"alice", false},
      {"deleteduser", true},
      {"deleted_user", true},
      {"regjeringen.no", true},
      {"cityofrome", true},
      {"testa", false},
  };
  for (const auto& [name, reserved] : cases) EXPECT_EQ(is_reserved_username(name), reserved) << name;
}

// The same account id appears in the public realm and in a tenant with different expected names,
// so the realm has to be part of the hashed text.
TEST(Placeholder, MatchesIndependentlyComputedNames) {
  struct Case {
    IdentityAddress address;
    std::string name;
  };
  // sha256 over the 8-byte lengths and bytes of the label and the address text, by hashlib.
  const std::vector<Case> cases = {
      {address("", "6f1c2a4e-9b3d-4c2a-8e1f-0123456789ab"), "sconosciuto.daaff44223e4c3729c0b"},
      {address("0d5e7c11-2222-4333-8444-555566667777", "6f1c2a4e-9b3d-4c2a-8e1f-0123456789ab"),
       "sconosciuto.aaf846b6ccfb02c0fe3f"},
      {address("", "00000000-0000-0000-0000-000000000000"), "sconosciuto.35a953ab2e9154529c48"},
  };
  for (const auto& c : cases) {
    auto name = placeholder_username_for_address(c.address);
    EXPECT_EQ(name, c.name);
    // The prefix "sconosciuto." is 12 characters long, so the tag is the first six hex digits
    // after it, "daaff4" in the first row.
    EXPECT_EQ(placeholder_tag_for_address(c.address), c.name.substr(12, 6));
    EXPECT_TRUE(is_placeholder_username(name));
    EXPECT_TRUE(looks_like_placeholder(name));
    // A placeholder is 12 + 20 = 32 bytes, exactly the longest name normalisation accepts. A
    // longer digest part would make it fail the length rule.
    EXPECT_EQ(normalize_username(name).value(), name);
  }
}

// The exact form wants a dot and then twenty lower-case hex digits. The refused rows each change
// one thing: upper-case digits, 19 or 21 digits, an underscore for the dot, a capital S, or the
// letter g.
TEST(Placeholder, FormIsExact) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"sconosciuto.0123456789abcdef0123", true},
      {"sconosciuto.0123456789ABCDEF0123", false},
      {"sconosciuto.0123456789abcdef012", false},
      {"sconosciuto.0123456789abcdef01234", false},
      {"sconosciuto_0123456789abcdef0123", false},
      {"Sconosciuto.0123456789abcdef0123", false},
      {"sconosciuto.0123456789abcdeg0123", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(is_placeholder_username(text), expected) << text;
}

// This check is looser than the exact form: "sc0nosciuto_mario" folds to "sconosciutomario", and
// the dotted spelling folds to the bare word. One letter short is no match.
TEST(Placeholder, LooksLikePlaceholderByItsSkeleton) {
  EXPECT_TRUE(looks_like_placeholder("sc0nosciuto_mario"));
  EXPECT_TRUE(looks_like_placeholder("s.c.o.n.o.s.c.i.u.t.o"));
  EXPECT_FALSE(looks_like_placeholder("sconosciut"));
  EXPECT_FALSE(looks_like_placeholder("mario"));
}

struct Member {
  std::string label;
  IdentityAddress address;
};

// The first list holds the members that remain and the second a wider set. A name goes when it is
// the label or placeholder of someone in the second list who is missing from the first, so bruno,
// his placeholder and carla are dropped. anna is in both lists and dario in neither, so both stay,
// in their input order.
TEST(MemberNames, PlaceholdersAndLabelsDenoteMembers) {
  auto anna = address("", "11111111-1111-4111-8111-111111111111");
  auto bruno = address("", "22222222-2222-4222-8222-222222222222");
  std::vector<Member> first{{"anna", anna}};
  std::vector<Member> second{{"bruno", bruno}, {"anna", anna}, {"carla", address("", "33333333-3333-4333-8333-333333333333")}};

  // The existing entry shows that placeholders are appended, one for the single member, and that
  // the vector is not cleared first.
  std::vector<std::string> placeholders{"kept"};
  member_placeholder_names(placeholders, first);
  ASSERT_EQ(placeholders.size(), 2u);
  EXPECT_EQ(placeholders[1], placeholder_username_for_address(anna));

  auto bruno_placeholder = placeholder_username_for_address(bruno);
  std::vector<std::string> names{"bruno", "anna", "dario", bruno_placeholder, "carla", placeholder_username_for_address(anna)};
  auto kept = names_kept_by_members(names, first, second);
  EXPECT_EQ(kept, (std::vector<std::string>{"anna", "dario", placeholder_username_for_address(anna)}));

  // With nobody in the second list there is no one whose names could be dropped, so the input
  // comes back whole.
  EXPECT_EQ(names_kept_by_members(names, first, std::vector<Member>{}), names);
}

}  // namespace
}  // namespace qv::protocol
