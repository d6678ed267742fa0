/*
 * Maps labels to members and back, using the group record and the address book. `leaf_label` is
 * the common ground: a label is matched against what it returns, not against what the leaf
 * declares, so an unconfirmed leaf is found only under its placeholder. An empty optional means
 * there is no such member to show or reach, while an error means that the data could not be read
 * or the label is ambiguous.
 */
#include "gruppi/etichette_dei_membri.hpp"

#include <algorithm>

#include "qv/client/errore/conversioni.hpp"
#include "gruppi/etichette.hpp"
#include "gruppi/scheda_del_gruppo.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/store/contatti/contatti.hpp"

namespace qv::client::gruppi {
namespace {

bool listed(const std::vector<Uuid>& devices, const Uuid& device) {
  return std::find(devices.begin(), devices.end(), device) != devices.end();
}

bool leaving(const protocol::GroupInfo& group, const std::string& label) {
  return std::find(group.uscenti.begin(), group.uscenti.end(), label) != group.uscenti.end();
}

}  // namespace

std::expected<std::optional<MemberTarget>, ClientError> resolve_member_label(store::Store& store,
                                                                            std::string_view group_id,
                                                                            std::string_view label) {
  auto group = load_group_info(store, group_id, 0);
  if (!group) return std::unexpected(group.error());
  if (group->sfrattato) return std::nullopt;
  std::vector<const protocol::MemberRef*> found;
  for (const auto& m : group->members) {
    if (leaf_label(*group, m) == label) found.push_back(&m);
  }
  if (found.empty()) return std::nullopt;
  const auto& address = found.front()->address;
  // Several leaves under one label are fine as long as they are devices of one address.
  if (std::any_of(found.begin(), found.end(), [&](const auto* m) { return m->address != address; })) {
    return std::unexpected(
        errore<Codice::gruppo>("due membri con la stessa etichetta: non si puo sapere a chi mandare"));
  }
  auto contact = client_result(store::get_contact(store, address));
  if (!contact) return std::unexpected(contact.error());
  MemberTarget target{address, {}};
  // The contact's identity goes in first, and later ones are added only if new. With contact
  // identity A and leaves A, B and an unconfirmed C, the result is A, B. It can be empty when
  // there is no contact and no confirmed leaf has an identity; the address is still returned.
  if (*contact) target.identities.push_back((*contact)->identity);
  for (const auto* m : found) {
    if (listed(group->non_confermate, m->device) || !m->identity) continue;
    if (std::find(target.identities.begin(), target.identities.end(), *m->identity) == target.identities.end()) {
      target.identities.push_back(*m->identity);
    }
  }
  return target;
}

std::expected<std::optional<std::string>, ClientError> sender_label_in_group(store::Store& store,
                                                                            std::string_view group_id,
                                                                            const protocol::IdentityAddress& address,
                                                                            const Uuid& device) {
  auto group = load_group_info(store, group_id, 0);
  if (!group) return std::unexpected(group.error());
  if (group->sfrattato || group->richiesta_da) return std::nullopt;
  for (const auto& m : group->members) {
    if (m.address != address || m.device != device) continue;
    const auto label = leaf_label(*group, m);
    // A leaving leaf is passed over and the search goes on, whereas an unconfirmed one ends it
    // without a label.
    if (leaving(*group, label)) continue;
    if (listed(group->non_confermate, m.device)) return std::nullopt;
    return label;
  }
  return std::nullopt;
}

// Takes the members and unconfirmed devices as separate lists, so it works without a group record.
// Unlike `leaf_label`, it also counts our own address and the contacts as known people.
std::string unconfirmed_sender_label(store::Store& store, const protocol::MemberRef& member,
                                     const std::vector<protocol::MemberRef>& members,
                                     const std::vector<Uuid>& unconfirmed,
                                     const std::optional<protocol::IdentityAddress>& own_address) {
  if (own_address && *own_address == member.address) return unconfirmed_leaf_placeholder(member);
  const bool confirmed_sibling = std::any_of(members.begin(), members.end(), [&](const protocol::MemberRef& m) {
    return m.address == member.address && m.device != member.device && !listed(unconfirmed, m.device);
  });
  if (confirmed_sibling) return unconfirmed_leaf_placeholder(member);
  // If the contacts cannot be read, the person is treated as a stranger and gets the address
  // placeholder.
  if (auto contacts = store::list_contacts(store)) {
    if (std::any_of(contacts->begin(), contacts->end(),
                    [&](const protocol::Contact& c) { return c.address == member.address; })) {
      return unconfirmed_leaf_placeholder(member);
    }
  }
  return protocol::placeholder_username_for_address(member.address);
}

// The leaf is looked up in `members`, but its label and the leavers come from `group`, so the two
// may be different views of the same group.
bool leaf_not_leaving(const protocol::GroupInfo& group, const std::vector<protocol::MemberRef>& members,
                      const protocol::IdentityAddress& address, const Uuid& device) {
  return std::any_of(members.begin(), members.end(), [&](const protocol::MemberRef& m) {
    return m.address == address && m.device == device && !leaving(group, leaf_label(group, m));
  });
}

}  // namespace qv::client::gruppi
