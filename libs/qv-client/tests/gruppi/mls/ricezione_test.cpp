/*
 * Passes messages from one member's view of a group to another's and checks what the receiver
 * opens, merges and reports. Commits are made by the layer's own functions or, through
 * bruno_commits, straight on the MLS group, which lets a member who isn't an administrator send
 * changes to members and rights. The receiver merges such a commit all the same, so that both stay
 * in one epoch, and notes it in lists on its handle. Two tests need no group: they compare archive
 * lists and fold protected attachments.
 */
#include "gruppi/mls/ricezione.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "prova_mls.hpp"
#include "prova_rientro.hpp"
#include "gruppi/mls/cifratura.hpp"
#include "gruppi/mls/commit.hpp"
#include "gruppi/mls/diritti.hpp"
#include "gruppi/mls/ingresso.hpp"
#include "gruppi/mls/pacchetti.hpp"
#include "qv/mls/framing.hpp"
#include "qv/mls/tls.hpp"

namespace qv::client::gruppi::mls {
namespace {

using prova::kHasRecord;

// anna administers; bruno and carla are members; each has its own view of the group.
struct Receiving : ::testing::Test {
  std::unique_ptr<Participant> anna = prova::participant("anna");
  std::unique_ptr<Participant> bruno = prova::participant("bruno");
  std::unique_ptr<Participant> carla = prova::participant("carla");
  GroupHandle group = create_mls_group(*anna, false).value();
  std::optional<GroupHandle> bruno_view, carla_view;

  void SetUp() override {
    auto added = add_members_from_key_packages(
        group, *anna, {new_key_package_message(*bruno).value(), new_key_package_message(*carla).value()});
    ASSERT_TRUE(added);
    bruno_view.emplace(join_group_from_welcome(*bruno, added->welcome, true, kHasRecord).value().handle);
    carla_view.emplace(join_group_from_welcome(*carla, added->welcome, true, kHasRecord).value().handle);
  }
  // bruno's commit of these proposals, merged on his side.
  Bytes bruno_commits(std::vector<qv::mls::Proposal> proposals) {
    // commit() leaves the change staged, and bruno moves to the new epoch only with merge(). The
    // bytes returned are what the others have to process to follow him.
    auto result = bruno_view->group.commit(std::move(proposals), std::nullopt).value();
    EXPECT_TRUE(bruno_view->group.merge(std::move(result.staged)));
    return qv::mls::tls::encode(result.commit).value();
  }
};

TEST_F(Receiving, OnlyEncryptedGroupMessages) {
  EXPECT_EQ(process_mls_message(group, *anna, new_key_package_message(*anna).value()).error().text(),
            "errore di serializzazione: atteso un messaggio di gruppo cifrato");
  EXPECT_EQ(process_mls_message(group, *anna, to_bytes("abc")).error().kind, GroupLayerError::Kind::Serializzazione);
}

TEST_F(Receiving, ABodyOpensWithItsSender) {
  const auto message = encrypt_group_body(*bruno_view, *bruno, "ciao", std::nullopt, "u", std::nullopt, std::nullopt);
  auto opened = open_group_message(group, *anna, message.value());
  ASSERT_TRUE(opened) << opened.error().text();
  ASSERT_TRUE(*opened);
  EXPECT_EQ((*opened)->body.text, "ciao");
  EXPECT_EQ((*opened)->sender, bruno->identity());
}

TEST_F(Receiving, AMessageOfAnEpochLeftBehind) {
  const auto old = encrypt_group_body(*bruno_view, *bruno, "prima", std::nullopt, "", std::nullopt, std::nullopt).value();
  // A new group starts in epoch 0, the additions took it to 1 and this commit takes it to 2. carla
  // moves on before she sees the older message, so the error names 2 as her epoch and 1 as the
  // message's.
  const auto commit = commit_self_update(group, *anna).value();
  ASSERT_TRUE(process_mls_message(*carla_view, *carla, commit));
  EXPECT_EQ(process_mls_message(*carla_view, *carla, old).error(), GroupLayerError::fuori_epoca(2, 1));
}

TEST_F(Receiving, AnAdministratorsAddition) {
  auto dario = prova::participant("dario");
  auto elena = prova::participant("elena");
  const auto added = add_members_from_key_packages(
      group, *anna, {new_key_package_message(*dario).value(), new_key_package_message(*elena).value()});
  // A commit has no body to hand back, so success is an empty optional; what it did is read from
  // the handle.
  ASSERT_TRUE(process_mls_message(*bruno_view, *bruno, added.value().commit).value() == std::nullopt);
  ASSERT_EQ(bruno_view->additions.size(), 1u);
  EXPECT_EQ(bruno_view->additions[0].by, "anna");
  EXPECT_EQ(bruno_view->additions[0].added, (std::vector<std::string>{"dario", "elena"}));
  ASSERT_EQ(bruno_view->commits_seen.size(), 1u);
  EXPECT_EQ(bruno_view->commits_seen[0].committer, anna->identity());
  EXPECT_EQ(bruno_view->commits_seen[0].added.size(), 2u);
  EXPECT_TRUE(bruno_view->additions_breaking_rule.empty() && bruno_view->removals_by_non_admin.empty() &&
              bruno_view->admin_changes_by_non_admin.empty());
  EXPECT_TRUE(std::ranges::equal(bruno_view->group.epoch_authenticator(), group.group.epoch_authenticator()));
}

TEST_F(Receiving, ANonAdministratorRemovesAndNamesItselfAdministrator) {
  // Leaves are numbered in the order they were put in the tree: anna 0, bruno 1, carla 2.
  const std::uint32_t carla_leaf = 2;
  // Both proposals go in one commit, so the receiver has to make two separate reports from a
  // single message.
  const auto commit = bruno_commits({qv::mls::Remove{carla_leaf},
                                     qv::mls::GroupContextExtensions{{{kAdminsExtension, to_bytes(R"(["bruno"])")}}}});
  ASSERT_TRUE(process_mls_message(group, *anna, commit));
  // Merged: one epoch for all.
  EXPECT_TRUE(std::ranges::equal(group.group.epoch_authenticator(), bruno_view->group.epoch_authenticator()));
  ASSERT_EQ(group.removals_by_non_admin.size(), 1u);
  EXPECT_EQ(group.removals_by_non_admin[0].removed, std::vector<std::string>{"carla"});
  ASSERT_EQ(group.admin_changes_by_non_admin.size(), 1u);
  EXPECT_EQ(group.admin_changes_by_non_admin[0].admins_before, std::vector<std::string>{"anna"});
  EXPECT_EQ(group.admin_changes_by_non_admin[0].admins_after, std::vector<std::string>{"bruno"});
  // Reported, and held as it was.
  EXPECT_FALSE(is_group_admin(group, "bruno"));
  EXPECT_TRUE(is_group_admin(group, "anna"));
  // The raw extension does name bruno, because the group context is shared by all members;
  // is_group_admin doesn't simply follow it.
  EXPECT_EQ(admins_extension_entries(group), std::vector<std::string>{"bruno"});
}

TEST_F(Receiving, TheRemoverOfThisDevice) {
  const std::uint32_t carla_leaf = 2;
  const auto commit = bruno_commits({qv::mls::Remove{carla_leaf}});
  // Processing succeeds even though the commit takes carla out, and her handle then says who did
  // it.
  ASSERT_TRUE(process_mls_message(*carla_view, *carla, commit));
  EXPECT_EQ(carla_view->remover, "bruno");
}

TEST_F(Receiving, ArchiveRecipients) {
  EXPECT_TRUE(check_archive_recipients(group, {}));
  EXPECT_EQ(check_archive_recipients(group, {"x"}).error().text(),
            "l'archivio dichiarato non corrisponde ai membri del gruppo: l'albero contiene 0 archivi, la busta ne "
            "dichiara 1");
}

TEST(ArchiveRecipients, EachArchiveOfTheTreeMustBeNamedAsOftenAsItIsThere) {
  struct Caso {
    std::vector<std::string> albero, busta;
    std::optional<std::string> errore;
  };
  const std::string mancante = "l'archivio dichiarato non corrisponde ai membri del gruppo: l'archivio \u00aba\u00bb e "
                               "nell'albero ma non nella busta";
  // Order doesn't matter but repetition does: {a, a} against {a, x} has equal lengths, yet the
  // second a has no partner and is reported missing.
  const std::vector<Caso> casi{
      {{"a", "b"}, {"b", "a"}, std::nullopt},
      {{"a", "a"}, {"a", "a"}, std::nullopt},
      {{"a"}, {"b"}, mancante},
      {{"a", "a"}, {"a", "x"}, mancante},
  };
  for (const auto& c : casi) {
    const auto esito = check_archive_recipients(c.albero, c.busta);
    if (c.errore) {
      ASSERT_FALSE(esito) << fmt::format("{} / {}", fmt::join(c.albero, ","), fmt::join(c.busta, ","));
      EXPECT_EQ(esito.error().text(), *c.errore);
    } else {
      EXPECT_TRUE(esito) << esito.error().text();
    }
  }
}

using ReceivingReplacements = prova::Rejoining;

TEST_F(ReceivingReplacements, AuthorisedByTheRequestNotByAChangedFirma) {
  // validate() yields the reduced form that travels with a commit. carla isn't an administrator,
  // so this is what entitles her to replace bruno's leaf.
  const auto reduced = validate(request()).value().reduced;
  const std::vector<LeafReplacement> one{{bruno->signer().public_key, new_key_package}};
  auto by_carla = replace_leaves(*carla_view, *carla, one, {reduced});
  ASSERT_TRUE(by_carla) << by_carla.error().text();
  // This handle is loaded from anna's storage, so the commit is processed by a restored group and
  // not by the fixture's own handle.
  auto anna_view = mls_group_load(*anna, group.group.group_id()).value().value();
  ASSERT_TRUE(process_mls_message(anna_view, *anna, by_carla->commit));
  ASSERT_EQ(anna_view.replacements_seen.size(), 1u);
  EXPECT_TRUE(anna_view.replacements_seen[0].authorised);
  EXPECT_TRUE(anna_view.replacements_seen[0].without_admin);
  // A replacement is neither an addition nor a removal.
  EXPECT_TRUE(anna_view.additions.empty() && anna_view.removals_by_non_admin.empty());

}

TEST_F(ReceivingReplacements, AChangedFirmaAuthorisesNothing) {
  auto forged = validate(request()).value().reduced;
  // Swaps the first digit for another hex digit, so the text stays well formed and it is the
  // signature that no longer fits.
  forged.firma[0] = forged.firma[0] == '0' ? '1' : '0';
  // An administrator may replace without a valid request: the commit is made and merged.
  auto by_anna = replace_leaves(group, *anna, {{bruno->signer().public_key, new_key_package}}, {forged});
  ASSERT_TRUE(by_anna) << by_anna.error().text();
  ASSERT_TRUE(process_mls_message(*carla_view, *carla, by_anna->commit));
  ASSERT_EQ(carla_view->replacements_seen.size(), 1u);
  // Both flags are false: the request proves nothing, but the committer is an administrator and
  // needed none.
  EXPECT_FALSE(carla_view->replacements_seen[0].authorised);
  EXPECT_FALSE(carla_view->replacements_seen[0].without_admin);
  EXPECT_TRUE(std::ranges::equal(carla_view->group.epoch_authenticator(), group.group.epoch_authenticator()));
}

TEST(FoldingAttachments, ViewOnceAndTimed) {
  protocol::AttachmentRef a;
  a.id = "a";
  // Each case takes one branch: a_vista_views set makes a view-once attachment, otherwise a timed
  // one is built, with a caption. A count of views is held between 1 and 3 (0 becomes 1, 7 and 9
  // become 3), and an absent count on a timed one stays absent.
  const struct {
    const char* name;
    std::optional<std::uint8_t> a_vista_views;
    std::optional<std::uint64_t> a_tempo_expiry;
    std::optional<std::uint8_t> a_tempo_views;
    std::optional<std::uint8_t> views;
    std::string text;
    bool attached;
  } cases[] = {
      {"view once, no count", 0, std::nullopt, std::nullopt, 1, "", true},
      {"view once, seven", 7, std::nullopt, std::nullopt, 3, "", true},
      {"view once, two", 2, std::nullopt, std::nullopt, 2, "", true},
      {"timed without expiry", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "avviso", false},
      {"timed with views", std::nullopt, 5, 9, 3, "", true},
      {"timed with caption", std::nullopt, 5, std::nullopt, std::nullopt, "didascalia", true},
  };
  for (const auto& c : cases) {
    GroupBody body;
    body.text = "avviso";
    if (c.a_vista_views) {
      body.a_vista = a;
      body.a_vista->visioni = *c.a_vista_views;
    } else {
      body.a_tempo = ATempoNelGruppo{a, "didascalia"};
      body.a_tempo->allegato.scade_alle_ms = c.a_tempo_expiry;
      body.a_tempo->allegato.visioni = c.a_tempo_views;
    }
    const auto out = fold_protected_attachment(body);
    EXPECT_FALSE(out.a_vista || out.a_tempo) << c.name;
    // Among these cases the body's own text survives only where the timed attachment is dropped
    // for lack of an expiry. Otherwise it gives way to the caption, or to nothing for a view-once
    // attachment and for a timed one with a count of views.
    EXPECT_EQ(out.text, c.text) << c.name;
    ASSERT_EQ(out.attachment.has_value(), c.attached) << c.name;
    if (c.attached) {
      EXPECT_TRUE(out.attachment->protetto) << c.name;
      EXPECT_EQ(out.attachment->visioni, c.views) << c.name;
    }
  }
}

}  // namespace
}  // namespace qv::client::gruppi::mls
