#pragma once
// Leaf replacements in a received commit: a Remove and an Add of the same member's leaf,
// authorised when a reduced re-entry request in the commit's authenticated data verifies.

#include <string>
#include <string_view>
#include <vector>

#include "gruppi/mls/partecipante.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/mls/mls_group.hpp"

namespace qv::client::gruppi::mls {

struct ReplacementSeen {
  std::string by;
  std::string replaced_label;
  Bytes old_key;
  Bytes new_key;
  // The new leaf's, as its credential carries them.
  Uuid device;
  std::string new_label;
  // A request in the commit backs it.
  bool authorised = false;
  // Only replacements, by someone who does not administer: no removal is told for the old leaf,
  // so an unconfirmed new one makes it a removal without title.
  bool without_admin = false;

  bool operator==(const ReplacementSeen&) const = default;
};

struct Replacements {
  // In the order of the Add proposals.
  std::vector<ReplacementSeen> seen;
  // Every proposal is one side of an authorised replacement.
  bool replacement_only = false;
};

// Before the commit is merged: `tree_of` is the group as it stands. Never fails: unreadable
// authenticated data carries no requests, an unreadable leaf takes no part.
Replacements recognise_replacements(const std::vector<qv::mls::StagedProposal>& proposals,
                                    ByteView authenticated_data, const qv::mls::MlsGroup& tree_of,
                                    const Participant& participant, std::string_view by);

}  // namespace qv::client::gruppi::mls
