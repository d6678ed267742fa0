/*
 * Keeps the stored record of a group in step with its MLS tree, and tells whether a member's
 * device was revoked. apply_tree_changes loads the record, drops entries the tree has outgrown,
 * recomputes the fields taken from the tree and writes the result back. Admin rights may be held
 * at values that differ from the tree: they live in the group handle and are copied to and from
 * the record, so they must be in the handle before the record is recomputed. member_device_revoked
 * stands apart and only reads the store.
 */
#include "gruppi/albero.hpp"

#include <algorithm>
#include <limits>

#include "qv/client/errore/conversioni.hpp"
#include "gruppi/mls/diritti.hpp"
#include "gruppi/scheda_del_gruppo.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/signature.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/store/account/account.hpp"
#include "qv/store/account/elenchi_dispositivi.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/gruppi/gruppi.hpp"
#include "qv/client/contiene.hpp"

namespace qv::client::gruppi {
namespace {

constexpr std::uint64_t kSetteGiorniMs = 604'800'000;

// The predicate says what stays; the order of what is left does not change.
template <class T, class P>
void keep_if(std::vector<T>& list, P&& keep) {
  std::erase_if(list, [&](const T& item) { return !keep(item); });
}

// Address and device must both match: the same device id under another address is a different
// member.
bool has_member(const std::vector<protocol::MemberRef>& members, const protocol::IdentityAddress& address,
                const Uuid& device) {
  return std::any_of(members.begin(), members.end(),
                     [&](const auto& m) { return m.address == address && m.device == device; });
}

// None when the group follows its context.
std::optional<protocol::AmministratoriTenuti> held_rights_of(const mls::GroupHandle& group) {
  const auto& held = group.held_rights;
  if (!held) return std::nullopt;
  // A hold ends by itself once the tree shows the same entries and the same rule. A departed admin
  // keeps it alive even then.
  if (held->departed_admins.empty() && held->admin_entries == mls::admins_extension_entries(group) &&
      held->aggiungono_solo_amministratori == mls::regole_extension(group)) {
    return std::nullopt;
  }
  return protocol::AmministratoriTenuti{held->admin_entries, held->aggiungono_solo_amministratori,
                                        held->departed_admins};
}

}  // namespace

void hold_recorded_rights(mls::GroupHandle& group, const protocol::GroupInfo& record) {
  // Rights already held by the handle win over those in the record.
  if (!record.amministratori_tenuti || group.held_rights) return;
  const auto& held = *record.amministratori_tenuti;
  group.held_rights = mls::HeldRights{held.voci, held.aggiungono_solo_amministratori, held.usciti};
}

// Returns true only when the record was changed; storing it is left to the caller. A label that is
// no admin, or is already among the departed, changes nothing.
bool hold_departed_admin(mls::GroupHandle& group, protocol::GroupInfo& record, const std::string& label) {
  if (!contains(mls::group_admins(group), label)) return false;
  // A new hold starts as a copy of what the tree says now, so the other admins' rights stay as
  // they were.
  if (!group.held_rights) {
    group.held_rights = mls::HeldRights{mls::admins_extension_entries(group), mls::regole_extension(group), {}};
  }
  auto& departed = group.held_rights->departed_admins;
  if (contains(departed, label)) return false;
  departed.push_back(label);
  record.amministratori_tenuti = held_rights_of(group);
  return true;
}

std::expected<protocol::GroupInfo, ClientError> apply_tree_changes(store::Store& store,
                                                                   const MlsParticipant& participant,
                                                                   const mls::GroupHandle& group, std::string_view name,
                                                                   std::optional<protocol::AttachmentRef> image,
                                                                   std::uint64_t now_ms) {
  const std::string id = to_hex(group.group.group_id());
  auto loaded = load_group_info(store, id, now_ms);
  if (!loaded) return std::unexpected(loaded.error());
  protocol::GroupInfo record = std::move(*loaded);
  // The group is const, so the recorded rights go into a copy and the function starts again with
  // it. The copy then has held_rights set, so this branch is not taken a second time.
  if (record.amministratori_tenuti && !group.held_rights) {
    mls::GroupHandle held = group;
    hold_recorded_rights(held, record);
    return apply_tree_changes(store, participant, held, name, std::move(image), now_ms);
  }
  const auto leaves = mls::group_leaves(group);

  // A request to come back is open only while the device's leaf still has the old key. If the
  // request names key "ab" and the leaf now has "cd", or the leaf is gone, the entry is dropped.
  auto leaf_holds = [&](const protocol::RichiestaRientro& r) {
    return std::any_of(leaves.begin(), leaves.end(), [&](const mls::LeafMember& leaf) {
      return leaf.member.device == r.device && to_hex(leaf.signature_key) == r.chiave_vecchia;
    });
  };
  keep_if(record.richieste_rientro, leaf_holds);
  keep_if(record.rientri_in_attesa, [&](const protocol::RientroInAttesa& w) { return leaf_holds(w.richiesta); });
  // Must follow the filter on richieste_rientro, since a device stays here only if its request has
  // survived it.
  keep_if(record.seconde_volte, [&](const Uuid& device) {
    return std::any_of(record.richieste_rientro.begin(), record.richieste_rientro.end(),
                       [&](const auto& r) { return r.device == device; });
  });
  keep_if(record.ultimi_rientri, [&](const protocol::UltimoRientro& u) {
    // A time ahead of now_ms counts as age 0, which also avoids wrapping below zero. An entry
    // exactly seven days old is dropped.
    const std::uint64_t age = now_ms > u.quando_ms ? now_ms - u.quando_ms : 0;
    return age < kSetteGiorniMs;
  });

  const auto current = mls::group_members(group);
  // A reference to the old member list, valid as such only until record.members is overwritten
  // below, so every comparison of old and new has to come before that.
  const auto& stored = record.members;
  const protocol::MemberRef& own = participant.participant().identity();
  // Our own other devices that were in the old list and are gone from the tree are remembered as
  // removed. This device itself is skipped.
  for (const auto& m : stored) {
    if (m.address != own.address || m.device == own.device) continue;
    if (!has_member(current, m.address, m.device) && !contains(record.miei_dispositivi_tolti, m.device)) {
      record.miei_dispositivi_tolti.push_back(m.device);
    }
  }
  // A device that has come back into the group is no longer a removed one.
  keep_if(record.miei_dispositivi_tolti, [&](const Uuid& device) { return !has_member(current, own.address, device); });
  record.uscenti = protocol::names_kept_by_members(record.uscenti, stored, current);

  const bool marker = mls::group_niente_schermate(group);
  // A held value outranks the tree's marker until the two agree. Held true with marker false shows
  // true; once the marker is true as well, the hold is cleared and the marker counts from then on.
  if (record.schermate_tenute && *record.schermate_tenute == marker) {
    record.schermate_tenute.reset();
    record.niente_schermate = marker;
  } else if (record.schermate_tenute) {
    record.niente_schermate = *record.schermate_tenute;
  } else {
    record.niente_schermate = marker;
  }

  record.dispositivi_contesi.clear();
  for (std::size_t i = 0; i < current.size(); ++i) {
    const auto& m = current[i];
    // A device id is contested when two addresses claim it. Comparing only with later members
    // looks at each pair once, and the contains test below avoids a repeat when three share one
    // id.
    const bool contested = std::any_of(current.begin() + static_cast<std::ptrdiff_t>(i) + 1, current.end(),
                                       [&](const auto& later) { return later.device == m.device && later.address != m.address; });
    if (contested && !contains(record.dispositivi_contesi, m.device)) record.dispositivi_contesi.push_back(m.device);
  }

  record.id = id;
  record.name = std::string(name);
  // Name and image come from the arguments, not from the loaded record, so passing no image clears
  // the stored one.
  record.image = std::move(image);
  record.epoch = group.group.epoch();
  record.members = current;
  record.admins = mls::group_admins(group);
  record.io_amministro = mls::is_group_admin(group, own.label);
  record.con_amministratori = mls::group_has_active_admin(group);
  record.aggiungono_solo_amministratori = mls::regole_of_group(group);
  // Writes back the hold, or nothing once the tree has caught up, which ends it in the record too.
  record.amministratori_tenuti = held_rights_of(group);
  const auto position = mls::own_member_position(group);
  record.mia_foglia = position ? std::optional<std::uint64_t>(*position) : std::nullopt;

  const Bytes text = protocol::serialize_group_info(record);
  // The column is signed, so a time above its maximum is capped before the cast and cannot turn
  // negative.
  const auto column = static_cast<std::int64_t>(std::min<std::uint64_t>(now_ms, std::numeric_limits<std::int64_t>::max()));
  if (auto put = client_result(store::group_put(store, id, text, column)); !put) return std::unexpected(put.error());
  return record;
}

// True only when a device list signed by a key known for this person marks the device as revoked.
// No list, an unreadable one, or one for another address gives false; only store failures are
// errors.
std::expected<bool, ClientError> member_device_revoked(store::Store& store, const protocol::MemberRef& member,
                                                      const protocol::IdentityAddress& own_address,
                                                      const std::vector<protocol::MemberRef>& members) {
  auto text = client_result(store::get_device_list(store, member.address));
  if (!text) return std::unexpected(text.error());
  if (!*text) return false;
  auto list = protocol::parse_signed_device_list(**text);
  if (!list || list->address != member.address) return false;

  std::vector<Key32> keys;
  // The key must come from a source other than the list itself: the account key for our own
  // address, the contact's key for a known person, and otherwise the identities carried by the
  // group's members.
  if (member.address == own_address) {
    auto account = client_result(store::chiave_account_get(store));
    if (!account) return std::unexpected(account.error());
    if (*account) keys.push_back(**account);
  } else {
    auto contact = client_result(store::get_contact(store, member.address));
    if (!contact) return std::unexpected(contact.error());
    if (*contact) {
      keys.push_back((*contact)->identity.verifying);
    } else {
      for (const auto& m : members) {
        if (m.address == member.address && m.identity) keys.push_back(m.identity->verifying);
      }
    }
  }
  // The signed text is rebuilt from the parsed fields, so the signature covers exactly the values
  // used below.
  const Bytes transcript = protocol::device_list_transcript(list->address, list->epoch, list->devices, list->issued_at_ms);
  for (const auto& key : keys) {
    // The first key that verifies the list decides the answer; the others are not tried.
    if (!crypto::verify_signature(key, transcript, list->signature)) continue;
    bool seen = false;
    for (const auto& entry : list->devices) {
      if (entry.id != member.device) continue;
      // One active entry outweighs revoked ones: a device listed as revoked and again as active
      // gives false. A device that is not in the list leaves seen false, so it does not count as
      // revoked either.
      if (!entry.revoked_at_ms) return false;
      seen = true;
    }
    return seen;
  }
  return false;
}

}  // namespace qv::client::gruppi
