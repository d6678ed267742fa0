/*
 * Pairs the Remove and Add proposals of a commit into leaf replacements and checks each against
 * the requests carried in its authenticated data. A first pass reads the removed leaves from the
 * tree as it still stands, since a Remove names only an index; a second matches each Add to one of
 * them. The totals of both passes then decide whether the commit holds nothing but authorised
 * replacements.
 */
#include "gruppi/mls/sostituzioni.hpp"

#include <algorithm>

#include "gruppi/mls/membro.hpp"
#include "gruppi/mls/rientro.hpp"

namespace qv::client::gruppi::mls {
namespace {

struct RemovedLeaf {
  protocol::MemberRef member;
  Bytes key;
};

std::vector<RichiestaRidotta> requests_of(ByteView authenticated_data) {
  if (authenticated_data.empty()) return {};
  auto read = protocol::json::from_json<RichiesteRidotte>(as_text(authenticated_data));
  return read ? std::move(read->morvane_rientro_v1) : std::vector<RichiestaRidotta>{};
}

}  // namespace

Replacements recognise_replacements(const std::vector<qv::mls::StagedProposal>& proposals,
                                    ByteView authenticated_data, const qv::mls::MlsGroup& tree_of,
                                    const Participant& participant, std::string_view by) {
  const auto requests = requests_of(authenticated_data);
  std::vector<RemovedLeaf> removed;
  std::size_t adds = 0, removes = 0;
  for (const auto& p : proposals) {
    const auto* remove = std::get_if<qv::mls::Remove>(&p.proposal);
    if (!remove) continue;
    // Counted before the leaf is read, so an unreadable one still enters the totals compared at
    // the end.
    ++removes;
    const auto* leaf = tree_of.state().tree.leaf(remove->removed);
    if (!leaf) continue;
    auto member = member_from_credential(credential_content(leaf->credential));
    if (member) removed.push_back({std::move(*member), leaf->signature_key});
  }

  Replacements out;
  for (const auto& p : proposals) {
    const auto* add = std::get_if<qv::mls::Add>(&p.proposal);
    if (!add) continue;
    ++adds;
    const auto& new_leaf = add->key_package.leaf_node;
    auto added = member_from_credential(credential_content(new_leaf.credential));
    if (!added) continue;
    const auto old = std::ranges::find_if(removed, [&](const auto& r) {
      return (same_leaf(r.member, *added) || new_device_same_person(r.member, *added)) &&
             !std::ranges::equal(new_leaf.signature_key, r.key);
    });
    if (old == removed.end()) continue;
    bool authorised = false;
    // A request must name this very KeyPackage and verify for the old member and key; otherwise
    // the pair is still listed, unauthorised.
    if (const auto kp_ref = key_package_ref_text(add->key_package, participant)) {
      authorised = std::ranges::any_of(requests, [&](const auto& q) {
        return q.kp_ref == *kp_ref &&
               verify_richiesta_ridotta(q, tree_of.group_id(), old->member, old->key, *added).has_value();
      });
    }
    out.seen.push_back({std::string(by), old->member.label, old->key, new_leaf.signature_key, added->device,
                        added->label, authorised, false});
  }
  const auto n = out.seen.size();
  // For n = 2 the commit must hold 2 adds, 2 removes and 4 proposals in all. Without n > 0 an
  // empty list would pass all_of.
  out.replacement_only = n > 0 && std::ranges::all_of(out.seen, [](const auto& s) { return s.authorised; }) &&
                         adds == n && removes == n && proposals.size() == 2 * n;
  return out;
}

}  // namespace qv::client::gruppi::mls
