/*
 * Checks the rules for issued invites on plain values: the state at a given moment, merging a
 * service report into the stored record, ordering, the label shown and the notes given when
 * closing. Time is passed in as a number, so no case depends on the clock. An unknown use count
 * differs from a count of zero, and usi_noti carries that difference through state, merge and
 * notes.
 */
#include <gtest/gtest.h>

#include "qv/regole/persone/inviti_dati.hpp"

namespace qv::regole {
namespace {

IssuedInviteState invite(std::string digest, std::uint64_t issued) {
  IssuedInviteState state;
  state.digest = std::move(digest);
  state.emesso_ms = issued;
  return state;
}

// The changes pile up on one state, so each step shows which rule outranks the earlier ones:
// expired beats used up, which beats closed.
TEST(InviteState, Precedence) {
  auto state = invite("d", 1);
  EXPECT_EQ(invite_state_at(state, 100), StatoInvito::Aperto);
  state.ancora_valido = false;
  EXPECT_EQ(invite_state_at(state, 100), StatoInvito::Chiuso);
  state.limite_usi = 3;
  state.usi = 3;
  // Three uses out of three do not count as used up until usi_noti says the number is known.
  EXPECT_EQ(invite_state_at(state, 100), StatoInvito::Chiuso);
  state.usi_noti = true;
  EXPECT_EQ(invite_state_at(state, 100), StatoInvito::Esaurito);
  state.scadenza_ms = 100;
  // The expiry moment itself is already expired: 100 at time 100, but not yet at 99.
  EXPECT_EQ(invite_state_at(state, 100), StatoInvito::Scaduto);
  EXPECT_EQ(invite_state_at(state, 99), StatoInvito::Esaurito);
}

TEST(MergeInviteState, ServiceReportWins) {
  auto stored = invite("d", 5);
  stored.scadenza_ms = 1000;
  stored.limite_usi = 2;
  stored.etichetta = "amici";
  // Values the report lacks keep the stored ones, so the expiry stays 1000, while the limit of 7
  // replaces 2. The use count is the exception: it becomes known even when the report omits it,
  // and reads as 0.
  auto merged = merge_invite_state(stored, {std::nullopt, 7, std::nullopt, true});
  EXPECT_EQ(merged.scadenza_ms, 1000u);
  EXPECT_EQ(merged.limite_usi, 7u);
  EXPECT_TRUE(merged.usi_noti);
  EXPECT_EQ(merged.usi, 0u);
  EXPECT_EQ(merged.ancora_valido, true);
  EXPECT_EQ(merged.etichetta, "amici");
  EXPECT_EQ(merge_invite_state(stored, {2000, std::nullopt, 1, std::nullopt}).scadenza_ms, 2000u);
}

TEST(SortIssuedInvites, OpenFirstThenNewestThenDigest) {
  auto old_open = invite("z", 1);
  auto new_expired = invite("a", 9);
  new_expired.scadenza_ms = 5;
  auto b = invite("b", 3);
  auto a = invite("a", 3);
  // At time 10 the invite that expired at 5 goes last although it is the newest. The two issued at
  // 3 tie, and the digest decides.
  auto sorted = sort_issued_invites({new_expired, old_open, b, a}, 10);
  std::vector<std::string> digests;
  for (const auto& s : sorted) digests.push_back(s.digest + std::to_string(s.emesso_ms));
  EXPECT_EQ(digests, (std::vector<std::string>{"a3", "b3", "z1", "a9"}));
}

TEST(InviteLabelText, TrimmedOrNothing) {
  auto state = invite("d", 1);
  EXPECT_EQ(invite_label_text(state), std::nullopt);
  // The zero-width space and the ideographic space count as blanks too, so this label is empty
  // once trimmed.
  state.etichetta = " \u200b\u3000 ";
  EXPECT_EQ(invite_label_text(state), std::nullopt);
  state.etichetta = "\u200b amici di scuola \n";
  EXPECT_EQ(invite_label_text(state), "amici di scuola");
}

TEST(ClosingNotes, UsesThenTheFixedNotes) {
  auto state = invite("d", 1);
  using Notes = std::vector<std::string_view>;
  // Only the first note depends on the uses: unknown, none, one or several.
  EXPECT_EQ(closing_notes(state, 2), (Notes{kQuantiIgnoto, kNessunAvviso, kNonEUnBlocco, kAltriLink}));
  state.usi_noti = true;
  EXPECT_EQ(closing_notes(state, 2).front(), kQuantiNessuno);
  state.usi = 1;
  EXPECT_EQ(closing_notes(state, 2).front(), kQuantiUna);
  state.usi = 4;
  EXPECT_EQ(closing_notes(state, 2).front(), kQuantiMolte);
  state.ancora_valido = false;
  // An invite no longer open gets this single note, whatever its use count.
  EXPECT_EQ(closing_notes(state, 2), Notes{kGiaChiuso});
}

}  // namespace
}  // namespace qv::regole
