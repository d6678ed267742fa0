/*
 * Checks how two processes that share one stored participant row reconcile their changes. Each
 * rebuilds a participant from the row, changes it, takes a snapshot and expresses the change as a
 * delta against the row it read. That delta is applied to whatever row is stored by then, and the
 * result is adopted back into a live participant. Groups are merged as whole units, loose entries
 * one by one, the published list as removals and additions, and the fallback list as a
 * replacement. The base passed to the delta must be the row originally read, or the other
 * process's changes would be mistaken for one's own.
 */
#include "gruppi/mls/delta.hpp"

#include <gtest/gtest.h>

#include "prova_mls.hpp"
#include "gruppi/mls/gruppo.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"

namespace qv::client::gruppi::mls {
namespace {

using Kind = DeltaApplyError::Kind;

SecretBytes value(std::string_view text) { return SecretBytes(text.begin(), text.end()); }
// Builds the key with the library's own function, so the tests follow its label and id encoding
// instead of repeating it.
Bytes group_entry(std::string_view label, std::string_view id) { return qv::mls::group_key(label, to_bytes(id)); }

// Two processes of one client: each rebuilt its participant from the same stored row.
struct TwoProcesses : ::testing::Test {
  void SetUp() override {
    auto first = prova::participant("anna");
    auto g1 = create_mls_group(*first, false).value();
    auto g2 = create_mls_group(*first, false).value();
    // Copied into owned bytes because the ids outlive the two handles, which are gone when SetUp
    // ends.
    id1 = Bytes(g1.group.group_id().begin(), g1.group.group_id().end());
    id2 = Bytes(g2.group.group_id().begin(), g2.group.group_id().end());
    first->storage().put(to_bytes("sciolta"), value("prima"));
    first->with_pubblicate([](auto& l) { l = {"a", "b", "c"}; });
    first->with_ripiego([](auto& l) { l = {{"r1", 1, true}}; });
    // Taken after all the changes above, so both processes start with two groups, one loose entry,
    // three published items and one fallback item. This row is the common base of every delta in
    // the fixture.
    row = participant_storage_snapshot(*first).value();
    one = participant_from_state(row).value();
    two = participant_from_state(row).value();
  }

  // Changes a group without needing a second member and takes it one epoch on. The handle is
  // local, so the change reaches later snapshots only through the participant's storage.
  static void renew_own_leaf(Participant& p, ByteView id) {
    auto handle = mls_group_load(p, id).value().value();
    auto commit = handle.group.update_own_leaf().value();
    ASSERT_TRUE(handle.group.merge(std::move(commit.staged)));
    ASSERT_TRUE(save_group(p, handle));
  }

  // What a process writes after its change: the Delta of its snapshot from the row it read.
  protocol::Delta change_of(Participant& p) {
    // The current state comes first and the base second; swapped, the delta would describe undoing
    // the change.
    return participant_state_delta(participant_storage_snapshot(p).value(), row).value();
  }

  Bytes id1, id2;
  protocol::ParticipantState row;
  std::unique_ptr<Participant> one, two;
};

TEST_F(TwoProcesses, DisjointGroupsMergeAndOneGroupConflicts) {
  renew_own_leaf(*one, id1);
  ASSERT_TRUE(mls_group_forget(*two, id2).value());
  const auto d1 = change_of(*one);
  const auto d2 = change_of(*two);
  EXPECT_EQ(delta_group_ids(d1), std::vector<std::string>{to_hex(id1)});
  EXPECT_EQ(delta_group_ids(d2), std::vector<std::string>{to_hex(id2)});
  // A forgotten group still appears in the delta, with no entries left, which is how a removal is
  // told from a group that was not touched.
  EXPECT_TRUE(d2.gruppi[0].voci.empty());

  // The second process wrote first; the first merges its change into that row.
  auto merged = participant_state_apply_delta(participant_storage_snapshot(*two).value(), d1, false);
  ASSERT_TRUE(merged);
  ASSERT_TRUE(participant_adopt_state(*one, *merged));
  // The merged row holds both changes: the first group at epoch 1 from this process, and the
  // second one gone because of the other.
  EXPECT_EQ(mls_group_load(*one, id1).value()->group.epoch(), 1u);
  EXPECT_FALSE(mls_group_load(*one, id2).value());

  // Both changed the first group: refused, whole, unless forced.
  renew_own_leaf(*two, id1);
  const auto both = participant_storage_snapshot(*two).value();
  auto refused = participant_state_apply_delta(both, d1, false);
  ASSERT_FALSE(refused);
  // The error names the group in conflict; the separate list of loose entries stays empty.
  EXPECT_EQ(refused.error(), (DeltaApplyError{Kind::Conflitti, {to_hex(id1)}, {}}));
  auto forced = participant_state_apply_delta(both, d1, true);
  ASSERT_TRUE(forced);
  ASSERT_TRUE(participant_adopt_state(*two, *forced));
  // Both versions are at epoch 1, so the number could not show which one won. The authenticator
  // does: forcing put the first process's group in place of the second's.
  EXPECT_TRUE(std::ranges::equal(mls_group_load(*two, id1).value()->group.epoch_authenticator(),
                                 mls_group_load(*one, id1).value()->group.epoch_authenticator()));
}

TEST_F(TwoProcesses, PublishedListsMergeAndTheFallbackListIsKeptWhole) {
  one->with_pubblicate([](auto& l) { l = {"b", "c", "d"}; });
  one->with_ripiego([](auto& l) { l = {{"r1", 1, true}, {"r2", 2, false}}; });
  const auto d = change_of(*one);
  // Only the differences from the row are recorded: [a, b, c] turned into [b, c, d] gives "a"
  // removed and "d" added.
  EXPECT_EQ(d.pubblicate_tolte, std::vector<std::string>{"a"});
  EXPECT_EQ(d.pubblicate_aggiunte, std::vector<std::string>{"d"});
  auto merged = participant_state_apply_delta(row, d, false);
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->pubblicate, (std::vector<std::string>{"b", "c", "d"}));
  EXPECT_EQ(merged->ripiego, (std::vector<protocol::Ripiego>{{"r1", 1, true}, {"r2", 2, false}}));

  // [a, b, c] without [a], with [c, d] added.
  protocol::Delta list_only = d;
  // "c" is already in the row, so adding it again must not produce a second copy.
  list_only.pubblicate_aggiunte = {"c", "d"};
  // Without a fallback list in the delta, the row's own list has to stay as it is.
  list_only.ripiego_dopo.reset();
  auto lists = participant_state_apply_delta(row, list_only, false);
  ASSERT_TRUE(lists);
  EXPECT_EQ(lists->pubblicate, (std::vector<std::string>{"b", "c", "d"}));
  EXPECT_EQ(lists->ripiego, row.ripiego);
}

TEST_F(TwoProcesses, LooseEntries) {
  const auto hash_of = [](std::string_view v) { return to_hex(crypto::sha256(as_bytes(v))); };
  // The delta records the hash of the value it started from and the value it wants. It applies if
  // the stored entry still has the old value or already has the wanted one, and conflicts
  // otherwise. With "prima" as the base and "dopo" wanted, finding "prima" or "dopo" is fine,
  // while "altro" or a missing entry is a conflict. An empty optional stands for an erased entry,
  // so removal on both sides agrees.
  const struct {
    const char* name;
    // The change this process makes to the loose entry, then what the other process left there.
    std::optional<std::string_view> ours;
    std::optional<std::string_view> theirs;
    bool conflict;
  } cases[] = {
      {"changed here only", "dopo", "prima", false},
      {"already as wanted", "dopo", "dopo", false},
      {"changed by both", "dopo", "altro", true},
      {"removed here, removed there", std::nullopt, std::nullopt, false},
      {"changed here, removed there", "dopo", std::nullopt, true},
  };
  for (const auto& c : cases) {
    auto ours = participant_from_state(row).value();
    auto theirs = participant_from_state(row).value();
    if (c.ours) {
      ours->storage().put(to_bytes("sciolta"), value(*c.ours));
    } else {
      ours->storage().erase(to_bytes("sciolta"));
    }
    if (c.theirs) {
      theirs->storage().put(to_bytes("sciolta"), value(*c.theirs));
    } else {
      theirs->storage().erase(to_bytes("sciolta"));
    }
    const auto d = change_of(*ours);
    ASSERT_EQ(d.sciolte.size(), 1u) << c.name;
    // The hash is of the value in the shared row, whatever the other process has done since.
    EXPECT_EQ(d.sciolte[0].prima, hash_of("prima")) << c.name;
    auto merged = participant_state_apply_delta(participant_storage_snapshot(*theirs).value(), d, false);
    EXPECT_EQ(!merged, c.conflict) << c.name;
    if (!merged) {
      // Loose entries are reported by the hex of their storage key, not by their value.
      EXPECT_EQ(merged.error().conflicts, std::vector<std::string>{to_hex(as_bytes("sciolta"))}) << c.name;
    }
  }

  // An entry added here: no value before.
  auto ours = participant_from_state(row).value();
  ours->storage().put(to_bytes("nuova"), value("x"));
  const auto added = change_of(*ours);
  ASSERT_EQ(added.sciolte.size(), 1u);
  // Having no previous hash marks the entry as new, as opposed to one changed from an existing
  // value.
  EXPECT_FALSE(added.sciolte[0].prima);
  EXPECT_EQ(std::string_view(*added.sciolte[0].dopo), to_hex(as_bytes("x")));
}

TEST(Delta, GroupAttributionFollowsTheLibrarysLabels) {
  qv::mls::Storage::Map storage;
  storage.emplace(group_entry(qv::mls::storage_label::kGroupState, "g"), value("1"));
  storage.emplace(group_entry(qv::mls::storage_label::kRatchetTree, "g"), value("2"));
  // A group label whose JSON is no group id, and another label: loose.
  storage.emplace(to_bytes("group_state[1,x]"), value("3"));
  storage.emplace(group_entry("altro", "g"), value("4"));
  // An entry belongs to a group only if its label is one of the library's group labels and the
  // rest decodes to an id. The first two share the id "g" and fall together; the malformed id and
  // the unfamiliar label both go to the loose part and are not discarded.
  const auto parts = split_storage_by_group(storage);
  ASSERT_EQ(parts.groups.size(), 1u);
  EXPECT_EQ(parts.groups.at(to_bytes("g")).size(), 2u);
  EXPECT_EQ(parts.loose.size(), 2u);
  // A null pointer stands for a group with no entries and still gives a digest, so an absent group
  // can be compared like one that is present.
  EXPECT_EQ(group_entries_digest(nullptr), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Delta, AnotherParticipant) {
  auto a = prova::participant("anna");
  auto b = prova::participant("bruno");
  const auto sa = participant_storage_snapshot(*a).value();
  const auto sb = participant_storage_snapshot(*b).value();
  EXPECT_EQ(participant_state_delta(sa, sb).error().text(),
            "errore di serializzazione: il delta si calcola fra due stati dello stesso partecipante");
  // Comparing a state with itself gives a valid but empty delta, which still remembers the
  // participant it belongs to.
  const auto d = participant_state_delta(sa, sa).value();
  EXPECT_TRUE(d.gruppi.empty() && d.sciolte.empty() && !d.ripiego_dopo);
  // Forcing overrides conflicts but not identity: even an empty delta is refused on another
  // participant's row.
  EXPECT_EQ(participant_state_apply_delta(sb, d, true).error().kind, Kind::AltroPartecipante);
  EXPECT_EQ(participant_adopt_state(*b, sa).error().text(),
            "errore di serializzazione: lo stato da adottare e' di un altro partecipante");
}

}  // namespace
}  // namespace qv::client::gruppi::mls
