/*
 * Checks the delta between two states of a participant: its JSON form, the digests that tie it to
 * the state it starts from, its merge by apply_delta() and its computation by
 * participant_state_delta(). A group carries the digest of its entries before and its full entries
 * after; a loose entry carries the hash of its old value and the new value. The merge compares
 * those digests with the state it is given and returns the hex names of what does not fit.
 */
#include "qv/protocol/gruppi/delta.hpp"

#include <gtest/gtest.h>

#include <string>

#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "record_check.hpp"

namespace qv::protocol {
namespace {

using collaudo::error_message;
using collaudo::error_text;

SecretBytes secret(std::string_view text) { return SecretBytes(text.begin(), text.end()); }
Bytes key(std::string_view text) { return to_bytes(text); }
// Values in a delta are held as SecretString and keys as plain strings, hence the copy out of the
// to_hex() text.
SecretString hex_of(std::string_view text) {
  const std::string h = to_hex(as_bytes(text));
  return SecretString(h.begin(), h.end());
}

// An absent ripiego_dopo is left out of the text, while the other members are written even when
// empty and a missing prima or dopo becomes null.
TEST(Delta, GoldenForm) {
  Delta d;
  d.firmatario = "ab";
  d.gruppi = {{"01", "00", {{"0a", "0b"}}}};
  d.sciolte = {{"0c", std::nullopt, std::nullopt}};
  d.pubblicate_aggiunte = {"p"};
  const std::string text = json::to_json(d);
  EXPECT_EQ(text,
            R"({"firmatario":"ab","gruppi":[{"id":"01","prima":"00","voci":[["0a","0b"]]}],)"
            R"("sciolte":[{"chiave":"0c","prima":null,"dopo":null}],"pubblicate_aggiunte":["p"],"pubblicate_tolte":[]})");
  auto back = json::from_json<Delta>(text);
  ASSERT_TRUE(back) << error_text(back);
  EXPECT_EQ(*back, d);
  d.ripiego_dopo = std::vector<Ripiego>{{"r", 1, true}, {"s", 2, false}};
  EXPECT_NE(json::to_json(d).find(R"(,"ripiego_dopo":[{"riferimento":"r","nata_ms":1,"pubblicata":true},)"
                                  R"({"riferimento":"s","nata_ms":2,"pubblicata":false}]})"),
            std::string::npos);
  // A list emptied by the change is written, so that the merge empties it too.
  d.ripiego_dopo = std::vector<Ripiego>{};
  EXPECT_NE(json::to_json(d).find(R"(,"ripiego_dopo":[]})"), std::string::npos);
}

TEST(Delta, MalformedInputs) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // ripiego_dopo is the optional sixth element, so five or six pass and four fail. An entry pair
  // with one text too many is reported as trailing characters, one too short by its length. The
  // array form of ScioltaDopo needs its three elements, though the object form further down may
  // omit prima and dopo.
  const Case cases[] = {
      {R"(["f",[],[],[]])", "invalid length 4, expected struct Delta with 6 elements"},
      {R"(["f",[],[],[],[]])", "ok"},
      {R"(["f",[],[],[],[],null])", "ok"},
      {R"({"firmatario":"f","gruppi":[],"sciolte":[],"pubblicate_aggiunte":[]})", "missing field `pubblicate_tolte`"},
      {R"({"firmatario":"f","gruppi":[{"id":"01","prima":"00"}],"sciolte":[],"pubblicate_aggiunte":[],)"
       R"("pubblicate_tolte":[]})",
       "missing field `voci`"},
      {R"({"firmatario":"f","gruppi":[{"id":"01","prima":"00","voci":[["a","b","c"]]}],"sciolte":[],)"
       R"("pubblicate_aggiunte":[],"pubblicate_tolte":[]})",
       "trailing characters"},
      {R"({"firmatario":"f","gruppi":[{"id":"01","prima":"00","voci":[{"a":"b"}]}],"sciolte":[],)"
       R"("pubblicate_aggiunte":[],"pubblicate_tolte":[]})",
       "invalid type: map, expected a tuple of size 2"},
      {R"({"firmatario":"f","gruppi":[{"id":"01","prima":"00","voci":[["a"]]}],"sciolte":[],)"
       R"("pubblicate_aggiunte":[],"pubblicate_tolte":[]})",
       "invalid length 1, expected a tuple of size 2"},
      {R"({"firmatario":"f","gruppi":[{"id":"01","prima":"00","voci":[["a",1]]}],"sciolte":[],)"
       R"("pubblicate_aggiunte":[],"pubblicate_tolte":[]})",
       "invalid type: integer `1`, expected a string"},
      {R"({"firmatario":"f","gruppi":[],"sciolte":[["0c",null]],"pubblicate_aggiunte":[],"pubblicate_tolte":[]})",
       "invalid length 2, expected struct ScioltaDopo with 3 elements"},
      // A bad value in the last member fails the whole record.
      {R"({"firmatario":"f","gruppi":[],"sciolte":[],"pubblicate_aggiunte":[],"pubblicate_tolte":[],)"
       R"("ripiego_dopo":[{"riferimento":"r","nata_ms":-1,"pubblicata":true}]})",
       "invalid value: integer `-1`, expected u64"},
  };
  // error_message() gives "ok" for a result without error, so accepted texts can share the table.
  for (const auto& c : cases) EXPECT_EQ(error_message(json::from_json<Delta>(c.text)), c.error) << c.text;

  auto loose = json::from_json<ScioltaDopo>(R"({"chiave":"0c"})");
  ASSERT_TRUE(loose) << error_text(loose);
  EXPECT_FALSE(loose->prima);
  EXPECT_FALSE(loose->dopo);
}

TEST(Delta, DigestOfNoEntriesIsTheHashOfNothing) {
  EXPECT_EQ(digest_of_entries({}), crypto::sha256({}));
  std::map<Bytes, SecretBytes> one;
  // GCC 12 at -O2 reports the comparison of two byte keys in the map as a read past any object.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overread"
  one[key("k")] = secret("vv");
#pragma GCC diagnostic pop
  // An entry is hashed as key then value, each after its length in eight big-endian bytes: 1 and
  // k, then 2 and vv. The lengths keep the pair k, vv apart from the pair kv, v.
  const Bytes expected_input = {0, 0, 0, 0, 0, 0, 0, 1, 'k', 0, 0, 0, 0, 0, 0, 0, 2, 'v', 'v'};
  EXPECT_EQ(digest_of_entries(one), crypto::sha256(expected_input));
}

// Starts from one group g with a=1 and one loose entry s=old; the tests merge the delta made by
// following(), or a changed one, into that state.
class ApplyDelta : public ::testing::Test {
 protected:
  void SetUp() override {
    // GCC 12 at -O2 reports the comparison of two byte keys in the map as a read past any object.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overread"
    state.gruppi[key("g")][key("a")] = secret("1");
    state.sciolte[key("s")] = secret("old");
#pragma GCC diagnostic pop
  }

  // A delta that follows `state`: group g gets entries a=2, b=3; loose s becomes "new", t is added.
  Delta following() const {
    // GCC 12 at -O2 reports the comparison of two byte keys in the map as a read past any object.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overread"
    const Digest32 prima = digest_of_entries(state.gruppi.at(key("g")));
#pragma GCC diagnostic pop
    Delta d;
    d.firmatario = "f";
    d.gruppi = {{to_hex(key("g")), to_hex(prima),
                 {{to_hex(key("b")), hex_of("3")}, {to_hex(key("a")), hex_of("2")}}}};
    // s names the hash of the value it replaces; t has no prima, which says that no such entry
    // exists yet.
    d.sciolte = {{to_hex(key("s")), to_hex(crypto::sha256(as_bytes("old"))), hex_of("new")},
                 {to_hex(key("t")), std::nullopt, hex_of("t1")}};
    return d;
  }

  VociDelPartecipante state;
};

TEST_F(ApplyDelta, MergesAFollowingDelta) {
  const Delta d = following();
  // The result has two layers: an error means that a text in the delta could not be read, a value
  // lists the conflicts, and an empty list means that the delta was merged. The last argument
  // forces the merge.
  auto conflicts = apply_delta(state, d, false);
  ASSERT_TRUE(conflicts) << error_text(conflicts);
  EXPECT_TRUE(conflicts->empty());
  EXPECT_EQ(state.gruppi.at(key("g")).at(key("a")), secret("2"));
  EXPECT_EQ(state.gruppi.at(key("g")).at(key("b")), secret("3"));
  EXPECT_EQ(state.sciolte.at(key("s")), secret("new"));
  EXPECT_EQ(state.sciolte.at(key("t")), secret("t1"));

  // Merged twice: each loose entry already holds its value after, but the group has moved on.
  const VociDelPartecipante merged = state;
  // For s the value after is already in place, so it is no conflict although its old hash no
  // longer matches. The group now holds a=2 and b=3, its digest differs from prima, and it is
  // named as a conflict.
  auto again = apply_delta(state, d, false);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, (std::vector<std::string>{to_hex(key("g"))}));
  EXPECT_EQ(state, merged);
}

TEST_F(ApplyDelta, RemovesALooseEntryWithNothingAfter) {
  Delta d;
  // An absent dopo asks for removal; prima is the hash of the value about to go.
  d.sciolte = {{to_hex(key("s")), to_hex(crypto::sha256(as_bytes("old"))), std::nullopt}};
  ASSERT_TRUE(apply_delta(state, d, false));
  // GCC 12 at -O2 reports the comparison of two byte keys in the map as a read past any object.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overread"
  EXPECT_FALSE(state.sciolte.contains(key("s")));
#pragma GCC diagnostic pop
}

TEST_F(ApplyDelta, ConflictsWriteNothingUnlessForced) {
  Delta d = following();
  // The delta now claims that g was empty before and that s held "other". The entry t still fits,
  // yet it is not written either: conflicts hold back the whole delta.
  d.gruppi[0].prima = to_hex(crypto::sha256({}));
  d.sciolte[0].prima = to_hex(crypto::sha256(as_bytes("other")));
  const VociDelPartecipante before = state;
  auto conflicts = apply_delta(state, d, false);
  ASSERT_TRUE(conflicts);
  EXPECT_EQ(*conflicts, (std::vector<std::string>{to_hex(key("g")), to_hex(key("s"))}));
  EXPECT_EQ(state, before);

  // Forcing writes over the mismatches and reports no conflicts.
  auto forced = apply_delta(state, d, true);
  ASSERT_TRUE(forced);
  EXPECT_TRUE(forced->empty());
  EXPECT_EQ(state.sciolte.at(key("s")), secret("new"));
}

// Unreadable hex is an error even with force, unlike a digest that does not match. The last case
// spoils the final value, so what stands before it can be read; the unchanged state shows that
// nothing is written until the whole delta has been decoded.
TEST_F(ApplyDelta, ABadTextAnywhereLeavesTheStateUntouched) {
  struct Case {
    const char* name;
    void (*spoil)(Delta&);
    std::string_view error;
  };
  // GCC 12 at -O2 reports a false overlap when a short text is assigned to a string.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  const Case cases[] = {
      {"group id", [](Delta& d) { d.gruppi[0].id = "0"; }, "Odd number of digits"},
      {"entry key", [](Delta& d) { d.gruppi[0].voci[0].first = "zz"; }, "Invalid character 'z' at position 0"},
      {"entry value", [](Delta& d) { d.gruppi[0].voci[1].second = "1"; }, "Odd number of digits"},
      {"loose key", [](Delta& d) { d.sciolte[0].chiave = "x1"; }, "Invalid character 'x' at position 0"},
      {"last loose value", [](Delta& d) { d.sciolte.back().dopo = SecretString("7g"); },
       "Invalid character 'g' at position 1"},
  };
#pragma GCC diagnostic pop
  for (const auto& c : cases) {
    Delta d = following();
    c.spoil(d);
    const VociDelPartecipante before = state;
    for (bool force : {false, true}) {
      EXPECT_EQ(error_message(apply_delta(state, d, force)), c.error) << c.name;
      EXPECT_EQ(state, before) << c.name;
    }
  }
}

// Two equal states get the same two entries in opposite order and must end equal.
TEST_F(ApplyDelta, EntryOrderInsideAGroupDoesNotMatter) {
  VociDelPartecipante other = state;
  Delta d = following();
  Delta reversed = d;
  std::swap(reversed.gruppi[0].voci[0], reversed.gruppi[0].voci[1]);
  ASSERT_TRUE(apply_delta(state, d, false));
  ASSERT_TRUE(apply_delta(other, reversed, false));
  EXPECT_EQ(state, other);
}

TEST_F(ApplyDelta, ATransitionReadFromTextIsMergedWhole) {
  const std::string text = json::to_json(following());
  auto d = json::from_json<Delta>(text);
  ASSERT_TRUE(d) << error_text(d);
  auto conflicts = apply_delta(state, *d, false);
  ASSERT_TRUE(conflicts);
  EXPECT_TRUE(conflicts->empty());
  EXPECT_EQ(state.sciolte.at(key("t")), secret("t1"));
}

// Storage keys "g<id>:<name>" belong to group <id>; every other key is loose.
std::optional<Bytes> group_of(ByteView k) {
  const std::string_view text = as_text(k);
  const auto colon = text.find(':');
  // "g1:a" has its colon at position 2 and gives group "1"; "gone" starts with g but has no colon,
  // so it is loose.
  if (!text.starts_with('g') || colon == std::string_view::npos) return std::nullopt;
  return to_bytes(text.substr(1, colon - 1));
}

// A participant whose storage holds the given entries, as the library's hex pairs.
ParticipantState participant(std::initializer_list<std::pair<std::string_view, std::string_view>> entries) {
  ParticipantState p;
  p.signer = "5e";
  // The JSON text is built by hand: the pair "s", "1" becomes [["73","31"]]. A comma is due once
  // the text is longer than the opening bracket.
  p.storage = "[";
  for (const auto& [k, v] : entries) {
    if (p.storage.size() > 1) p.storage += ",";
    p.storage += "[\"" + to_hex(as_bytes(k)) + "\",\"" + to_hex(as_bytes(v)) + "\"]";
  }
  p.storage += "]";
  return p;
}

TEST(ParticipantStateDelta, NamesOnlyWhatChangedAndMergesIntoTheBase) {
  // Between the two states group 1 changes an entry, 2 stays, 3 goes and 4 is new; of the loose
  // entries s changes, u stays, "gone" goes and t is new.
  const ParticipantState base = participant({{"g1:a", "1"}, {"g1:b", "2"}, {"g2:a", "x"}, {"g3:a", "y"},
                                             {"s", "old"}, {"u", "same"}, {"gone", "bye"}});
  const ParticipantState now = participant({{"g1:a", "1"}, {"g1:b", "22"}, {"g2:a", "x"}, {"g4:z", "new"},
                                            {"s", "new"}, {"u", "same"}, {"t", "added"}});
  auto d = participant_state_delta(now, base, group_of);
  ASSERT_TRUE(d) << error_text(d);
  // The digest is over the signer's text, the two characters 5e, not the byte they spell.
  EXPECT_EQ(d->firmatario, to_hex(crypto::sha256(as_bytes("5e"))));
  EXPECT_EQ(d->firmatario, signer_digest(now));

  auto before = voci_del_partecipante(base, group_of);
  ASSERT_TRUE(before) << error_text(before);
  std::vector<std::string> ids;
  for (const auto& g : d->gruppi) ids.push_back(g.id);
  EXPECT_EQ(ids, (std::vector<std::string>{to_hex(key("1")), to_hex(key("3")), to_hex(key("4"))}));
  EXPECT_EQ(d->gruppi[0].prima, to_hex(digest_of_entries(before->gruppi.at(key("1")))));
  // Both entries of group 1 travel although b alone changed: a group is sent whole, and the merge
  // replaces its entries. That is how the empty list of group 3 clears it.
  EXPECT_EQ(d->gruppi[0].voci.size(), 2u);
  EXPECT_TRUE(d->gruppi[1].voci.empty());
  // A group new to the base starts from the digest of no entries.
  EXPECT_EQ(d->gruppi[2].prima, to_hex(crypto::sha256({})));

  std::vector<std::string> loose;
  for (const auto& s : d->sciolte) loose.push_back(s.chiave);
  EXPECT_EQ(loose, (std::vector<std::string>{to_hex(key("gone")), to_hex(key("s")), to_hex(key("t"))}));
  EXPECT_EQ(d->sciolte[0].prima, to_hex(crypto::sha256(as_bytes("bye"))));
  EXPECT_FALSE(d->sciolte[0].dopo);
  EXPECT_EQ(d->sciolte[1].dopo, hex_of("new"));
  EXPECT_FALSE(d->sciolte[2].prima);

  // Through its written form and merged into the base, the delta gives the new state's entries.
  auto read = json::from_json<Delta>(json::to_json(*d));
  ASSERT_TRUE(read) << error_text(read);
  // before holds the entries of base and is merged in place, then compared with the entries read
  // from now.
  auto conflicts = apply_delta(*before, *read, false);
  ASSERT_TRUE(conflicts) << error_text(conflicts);
  EXPECT_TRUE(conflicts->empty());
  auto after = voci_del_partecipante(now, group_of);
  ASSERT_TRUE(after);
  // A group whose entries all went stays, with none.
  after->gruppi[key("3")];
  EXPECT_EQ(*before, *after);
}

TEST(ParticipantStateDelta, PublishedListsAndFallback) {
  ParticipantState base = participant({{"s", "1"}});
  base.pubblicate = {"a", "b", "c"};
  base.ripiego = {Ripiego{"r1", 1, true}};
  ParticipantState now = base;
  auto same = participant_state_delta(now, base, group_of);
  ASSERT_TRUE(same) << error_text(same);
  EXPECT_TRUE(same->gruppi.empty() && same->sciolte.empty() && same->pubblicate_aggiunte.empty() &&
              same->pubblicate_tolte.empty() && !same->ripiego_dopo);

  now.pubblicate = {"d", "b", "e"};
  now.ripiego = {Ripiego{"r1", 1, true}, Ripiego{"r2", 2, false}};
  auto d = participant_state_delta(now, base, group_of);
  ASSERT_TRUE(d) << error_text(d);
  // b is in both lists and is not named; d and e are new, a and c are gone.
  EXPECT_EQ(d->pubblicate_aggiunte, (std::vector<std::string>{"d", "e"}));
  EXPECT_EQ(d->pubblicate_tolte, (std::vector<std::string>{"a", "c"}));
  // The fallback list is given whole, with the unchanged r1 in it again, not as a difference.
  EXPECT_EQ(d->ripiego_dopo, now.ripiego);
  now.ripiego.clear();
  auto emptied = participant_state_delta(now, base, group_of);
  ASSERT_TRUE(emptied) << error_text(emptied);
  // An emptied list is present and empty, while an absent one means no change.
  EXPECT_EQ(emptied->ripiego_dopo, std::vector<Ripiego>{});
}

TEST(ParticipantStateDelta, Refusals) {
  const ParticipantState base = participant({{"s", "1"}});
  struct Case {
    const char* name;
    void (*spoil)(ParticipantState&);
    std::string_view error;
  };
  // The signer and the identity must both match: a different label alone is enough to refuse. The
  // storage cases fail where the text is not a list of pairs of hex texts.
  const Case cases[] = {
      {"another signer", [](ParticipantState& p) { p.signer = "5f"; },
       "il delta si calcola fra due stati dello stesso partecipante"},
      {"another identity", [](ParticipantState& p) { p.identity.label = "altro"; },
       "il delta si calcola fra due stati dello stesso partecipante"},
      {"storage not a list", [](ParticipantState& p) { p.storage = "{}"; },
       "invalid type: map, expected a sequence"},
      {"storage pair too short", [](ParticipantState& p) { p.storage = R"([["01"]])"; },
       "invalid length 1, expected a tuple of size 2"},
      {"key not hex", [](ParticipantState& p) { p.storage = R"([["0x","01"]])"; },
       "Invalid character 'x' at position 1"},
      {"odd value", [](ParticipantState& p) { p.storage = R"([["01","011"]])"; }, "Odd number of digits"},
  };
  for (const auto& c : cases) {
    ParticipantState now = base;
    c.spoil(now);
    EXPECT_EQ(error_message(participant_state_delta(now, base, group_of)), c.error) << c.name;
    // The spoiled state is tried on both sides, as the newer one and as the base, and the message
    // must be the same.
    EXPECT_EQ(error_message(participant_state_delta(base, now, group_of)), c.error) << c.name;
  }
}

}  // namespace
}  // namespace qv::protocol
