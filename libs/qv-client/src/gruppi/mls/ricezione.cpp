/*
 * Processes what arrives for a group: application messages are decrypted and handed back, commits
 * are applied and return no message. For a commit, the facts about who did what are gathered from
 * the state before the merge, then the commit is merged and saved, and the context afterwards is
 * compared with the earlier one. What the user should be told is appended to lists on the
 * GroupHandle; a commit by someone without the right is recorded there rather than refused.
 * open_group_message adds the parsing of the body, the archive check and the folding of protected
 * attachments.
 */
#include "gruppi/mls/ricezione.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "gruppi/mls/diritti.hpp"
#include "gruppi/mls/membro.hpp"
#include "gruppi/mls/sostituzioni.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/mls/framing.hpp"
#include "qv/client/contiene.hpp"

namespace qv::client::gruppi::mls {
namespace {

constexpr std::uint8_t kMaxViewsReceived = 3;

struct SenderSeen {
  protocol::MemberRef record;
  std::string shown;
  std::optional<std::string> own_label;
  bool shown_from_labels = false;
};

// Resolves a leaf index in the tree as it stands, so for a committer it has to run before the
// merge. A label held in labels_by_device wins over the record's own and leaves own_label empty;
// the administrator checks below need own_label, so they do not count such a sender as one.
SenderSeen sender_of(const GroupHandle& group, std::uint32_t leaf_index) {
  SenderSeen out;
  if (const auto* leaf = group.group.state().tree.leaf(leaf_index)) {
    out.record = member_of_leaf(*leaf);
  } else {
    // An empty leaf still gets a record, the same one each time, since it is derived from empty
    // input.
    out.record = member_from_credential_or_placeholder({}, {});
  }
  if (auto it = group.labels_by_device.find(out.record.device); it != group.labels_by_device.end()) {
    out.shown = it->second;
    out.shown_from_labels = true;
  } else {
    out.shown = member_label_or_placeholder(out.record);
    out.own_label = member_real_label(out.record);
  }
  return out;
}

protocol::MemberRef member_of_key_package(const qv::mls::KeyPackage& kp) { return member_of_leaf(kp.leaf_node); }

// The legame is not compared, so a leaf that differs only there does not count as a changed
// credential.
bool same_record(const protocol::MemberRef& a, const protocol::MemberRef& b) {
  return a.address == b.address && a.device == b.device && a.identity == b.identity && a.role == b.role &&
         a.label == b.label;
}

// Brings a received count into 1 to 3: absent or 0 becomes 1, 2 stays 2, 9 becomes 3.
std::uint8_t views_in_range(std::optional<std::uint8_t> views) {
  if (!views || *views == 0) return 1;
  return std::min(*views, kMaxViewsReceived);
}

}  // namespace

std::expected<std::optional<ApplicationReceived>, GroupLayerError> process_mls_message(GroupHandle& group,
                                                                                      Participant& participant,
                                                                                      ByteView message) {
  auto decoded = qv::mls::decode_mls_message(message);
  if (!decoded) return std::unexpected(GroupLayerError::serializzazione(decoded.error().text()));
  const auto* sealed = std::get_if<qv::mls::PrivateMessage>(&decoded->message);
  // Group traffic must arrive encrypted; any other MLS message is turned away before it reaches
  // the group.
  if (!sealed) return std::unexpected(GroupLayerError::serializzazione("atteso un messaggio di gruppo cifrato"));
  auto processed = group.group.process(*decoded);
  if (!processed) {
    if (processed.error().kind == qv::mls::MlsError::Kind::WrongEpoch) {
      // Gets an error of its own, carrying the group's epoch and then the message's, so that the
      // caller can tell a message from another epoch from a broken one.
      return std::unexpected(GroupLayerError::fuori_epoca(group.group.epoch(), sealed->epoch));
    }
    return std::unexpected(GroupLayerError::mls(processed.error()));
  }
  // The library's save of its ratchets after a decryption is the caller's, with the rest.
  if (auto* app = std::get_if<qv::mls::ApplicationMessage>(&*processed)) {
    // The advanced state is saved before the plaintext is handed over; if the save fails, the
    // caller gets the error and not the message.
    QV_TRY_VOID(save_group(participant, group));
    return ApplicationReceived{sender_of(group, app->sender).record, std::move(app->data)};
  }
  if (std::holds_alternative<qv::mls::ProposalReceived>(*processed)) {
    // Proposals travel only inside commits, and every one alone is refused: the queue holds none
    // but this one, which is not kept.
    group.group.clear_proposals();
    return std::unexpected(GroupLayerError::of(GroupLayerError::Kind::PropostaFuoriCommit));
  }
  // Only a commit is left at this point. It is staged, so the group still shows the old tree and
  // context until merge.
  auto& staged = std::get<qv::mls::StagedCommit>(*processed);
  const auto committer = sender_of(group, staged.committer);
  const auto& by = committer.shown;

  // Taken before the merge because the comparisons further down need the old values, and by then
  // the group gives the new ones.
  const auto context_admins_before = admins_extension_entries(group);
  const auto context_rule_before = regole_extension(group);
  const auto admins_before = group_admins(group);
  const bool rule_before = regole_of_group(group);
  const bool screenshots_before = group_niente_schermate(group);
  const bool by_admin = committer.own_label && is_group_admin(group, *committer.own_label);
  const bool has_extensions = std::ranges::any_of(staged.proposals, [](const auto& p) {
    return std::holds_alternative<qv::mls::GroupContextExtensions>(p.proposal);
  });

  auto replacements =
      recognise_replacements(staged.proposals, staged.authenticated_data, group.group, participant, by);
  // Applies to commits that do nothing but replace devices: with no administrator behind them,
  // each replacement is marked as such.
  if (replacements.replacement_only && !by_admin) {
    for (auto& r : replacements.seen) r.without_admin = true;
  }
  // A replaced device is not reported as a new member; an authorised replacement is also exempt
  // from the rule on who may add.
  std::set<Uuid> replaced, authorised;
  for (const auto& r : replacements.seen) {
    replaced.insert(r.device);
    if (r.authorised) authorised.insert(r.device);
  }

  std::vector<protocol::MemberRef> added;
  for (const auto& p : staged.proposals) {
    if (const auto* add = std::get_if<qv::mls::Add>(&p.proposal)) {
      auto member = member_of_key_package(add->key_package);
      if (!replaced.contains(member.device)) added.push_back(std::move(member));
    }
  }
  if (!added.empty()) {
    Addition item{by, {}};
    for (const auto& m : added) item.added.push_back(member_label_or_placeholder(m));
    group.additions.push_back(std::move(item));
  }
  // Recorded for every commit that gets here, even when it adds nobody.
  group.commits_seen.push_back({committer.record, added});

  const auto own_leaf = group.group.own_leaf();
  std::vector<protocol::MemberRef> removed_members;
  for (const auto& p : staged.proposals) {
    const auto* remove = std::get_if<qv::mls::Remove>(&p.proposal);
    if (!remove) continue;
    // Remembers who took this device out, unless the commit is its own.
    if (remove->removed == own_leaf && staged.committer != own_leaf) group.remover = by;
    // The leaf has to be looked up now: after the merge this index no longer holds the removed
    // member.
    if (const auto* leaf = group.group.state().tree.leaf(remove->removed)) removed_members.push_back(member_of_leaf(*leaf));
  }
  if (!replacements.replacement_only && !by_admin) {
    Removal item{by, {}};
    for (const auto& m : removed_members) {
      // Devices that carry the committer's own label are left out, so removing one's own device is
      // not reported as removing somebody else.
      if (committer.own_label && member_real_label(m) == committer.own_label) continue;
      item.removed.push_back(member_label_or_placeholder(m));
    }
    if (!item.removed.empty()) group.removals_by_non_admin.push_back(std::move(item));
  }

  // Under the rule that only administrators add, a breach is noted and the commit still goes
  // through. An added device with the committer's own address goes to a separate list, provided
  // the committer's name did not come from labels_by_device; the others are reported as additions
  // that break the rule.
  if (rule_before && !by_admin) {
    Addition item{by, {}};
    for (const auto& p : staged.proposals) {
      const auto* add = std::get_if<qv::mls::Add>(&p.proposal);
      if (!add) continue;
      auto member = member_of_key_package(add->key_package);
      if (authorised.contains(member.device)) continue;
      if (member.address == committer.record.address && !committer.shown_from_labels) {
        group.own_devices_added_breaking_rule.push_back({by, std::move(member)});
      } else {
        item.added.push_back(member_label_or_placeholder(member));
      }
    }
    if (!item.added.empty()) group.additions_breaking_rule.push_back(std::move(item));
  }

  std::optional<protocol::MemberRef> new_committer_record;
  // A commit may bring a new leaf for its sender. The changed record is kept aside here and
  // reported only after the merge has succeeded.
  if (staged.committer_leaf) {
    auto record = member_of_leaf(*staged.committer_leaf);
    if (!same_record(record, committer.record)) new_committer_record = std::move(record);
  }

  // Administrators the commit takes out by an administrator's hand hand on their rights.
  std::vector<std::string> departed;
  if (by_admin) {
    for (const auto& m : removed_members) {
      // Only labels that were administrators before the commit count, and only when an
      // administrator did the removing.
      if (auto label = member_real_label(m); label && contains(admins_before, *label)) departed.push_back(*label);
    }
  }

  // The rights as this device holds them before the commit.
  HeldRights rights = group.held_rights.value_or(HeldRights{context_admins_before, context_rule_before, {}});

  // A commit that takes this device out leaves the group inactive here.
  if (auto merged = group.group.merge(std::move(staged)); !merged) return std::unexpected(GroupLayerError::mls(merged.error()));
  QV_TRY_VOID(save_group(participant, group));

  if (new_committer_record) group.credential_changes.push_back({committer.record, *new_committer_record});
  std::ranges::move(replacements.seen, std::back_inserter(group.replacements_seen));

  // The change is told as the context now says it, whether or not it takes effect here.
  auto context_admins_after = admins_extension_entries(group);
  // The screenshot marker travels in the administrators' list. It is erased from both the old and
  // the new copy so that switching it is not mistaken for a change of administrators.
  std::erase(context_admins_after, kNienteSchermate);
  auto context_admins_before_clean = context_admins_before;
  std::erase(context_admins_before_clean, kNienteSchermate);
  // Only switching the rule off counts as a change of rights; switching it on does not.
  const bool rule_switched_off = context_rule_before && !regole_extension(group);
  const bool rights_changed = rule_switched_off || context_admins_after != context_admins_before_clean;
  const bool committer_listed = committer.own_label && contains(admins_before, *committer.own_label);
  // If the list is A and B and an unlisted M commits a list with only M, the change is reported
  // and held_rights keeps A and B, although the group's context now says M.
  if (rights_changed && !committer_listed) {
    group.admin_changes_by_non_admin.push_back({by, admins_before, context_admins_after, rule_switched_off});
    // Held as they were: the rewrite does not count here.
    group.held_rights = rights;
  } else if (rights_changed || has_extensions) {
    rights.admin_entries = admins_extension_entries(group);
    rights.aggiungono_solo_amministratori = regole_extension(group);
    // Written back only if this device already holds rights apart from the context; otherwise
    // held_rights stays empty and the context goes on being the source.
    if (group.held_rights) group.held_rights = rights;
  }
  if (!departed.empty()) {
    // Each departed label is added once. From here on the device holds its own rights, even if it
    // held none before, because the context has no place for this list.
    for (auto& d : departed) {
      if (!contains(rights.departed_admins, d)) rights.departed_admins.push_back(std::move(d));
    }
    group.held_rights = rights;
  }

  const bool screenshots_after = group_niente_schermate(group);
  // Reported when the setting changes, and also when an administrator's commit carries extensions
  // but leaves it as it was.
  if (screenshots_after != screenshots_before || (has_extensions && by_admin)) {
    group.niente_schermate_changes.push_back({by, screenshots_before, screenshots_after, by_admin});
  }
  return std::optional<ApplicationReceived>{};
}

std::expected<std::optional<OpenedGroupMessage>, GroupLayerError> open_group_message(GroupHandle& group,
                                                                                    Participant& participant,
                                                                                    ByteView message) {
  QV_TRY(auto received, process_mls_message(group, participant, message));
  // A commit has no body to open, so it ends here as success without a message.
  if (!received) return std::optional<OpenedGroupMessage>{};
  // The group state was already saved by process_mls_message; refusing the body from here on does
  // not undo the decryption.
  auto body = parse_group_body(received->plaintext);
  if (!body) return std::unexpected(GroupLayerError::serializzazione(body.error().text()));
  QV_TRY_VOID(check_archive_recipients(group, body->archive_recipients));
  return OpenedGroupMessage{fold_protected_attachment(std::move(*body)), std::move(received->sender)};
}

std::expected<void, GroupLayerError> check_archive_recipients(const GroupHandle& group,
                                                              const std::vector<std::string>& archive_recipients) {
  std::vector<std::string> labels;
  for (const auto& a : group_archive_members(group)) labels.push_back(a.label);
  // The label vector selects the other overload, which does the comparison.
  return check_archive_recipients(labels, archive_recipients);
}

std::expected<void, GroupLayerError> check_archive_recipients(const std::vector<std::string>& tree_archives,
                                                              const std::vector<std::string>& archive_recipients) {
  // With equal sizes, finding each tree label at least as often in the envelope means that both
  // hold the same labels, in whatever order.
  if (tree_archives.size() != archive_recipients.size()) {
    return std::unexpected(GroupLayerError{GroupLayerError::Kind::ArchivioDiverso,
                                           fmt::format("l'albero contiene {} archivi, la busta ne dichiara {}",
                                                       tree_archives.size(), archive_recipients.size())});
  }
  // Counted, not only found: two archive devices of one account share a label, and an envelope
  // naming it once beside a stranger must not pass for both.
  for (const auto& label : tree_archives) {
    // With X twice in the tree and the envelope naming X and Y, the sizes agree, but X is counted
    // once against twice and the envelope is refused.
    if (std::ranges::count(archive_recipients, label) < std::ranges::count(tree_archives, label)) {
      return std::unexpected(GroupLayerError{GroupLayerError::Kind::ArchivioDiverso,
                                             fmt::format("l'archivio \u00ab{}\u00bb e nell'albero ma non nella busta", label)});
    }
  }
  return {};
}

GroupBody fold_protected_attachment(GroupBody body) {
  // Both fields are emptied whatever follows, so later code finds a protected attachment in
  // body.attachment alone.
  auto a_vista = std::exchange(body.a_vista, std::nullopt);
  auto a_tempo = std::exchange(body.a_tempo, std::nullopt);
  // a_vista wins when both are present: its view count is brought into range and the text is
  // dropped.
  if (a_vista) {
    a_vista->visioni = views_in_range(a_vista->visioni);
    a_vista->protetto = true;
    body.attachment = std::move(*a_vista);
    body.text.clear();
  } else if (a_tempo && a_tempo->allegato.scade_alle_ms) {
    auto& allegato = a_tempo->allegato;
    allegato.protetto = true;
    // A view limit on a timed attachment drops the text, as for a_vista; without one, the text
    // that came with the attachment replaces the body's.
    if (allegato.visioni) {
      allegato.visioni = views_in_range(allegato.visioni);
      body.text.clear();
    } else {
      body.text = std::move(a_tempo->testo);
    }
    body.attachment = std::move(allegato);
  }
  return body;
}

}  // namespace qv::client::gruppi::mls
