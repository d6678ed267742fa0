/*
 * Works out from local data who may be in a group's call. `group_call_roster` opens one read
 * transaction and hands over to `group_call_roster_in`, which judges the stored record first, then
 * this device's MLS state, and last filters the MLS group's leaves one by one. An early return
 * leaves both maps empty and sets `standing` where a reason is known. The class at the top offers
 * the same answers, by label or by device, to code that knows only the `MembriDeiGruppi`
 * interface.
 */
#include "gruppi/elenco_della_chiamata.hpp"

#include <algorithm>

#include "transazione.hpp"
#include "qv/client/contiene.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "gruppi/albero.hpp"
#include "gruppi/etichette.hpp"
#include "gruppi/etichette_dei_membri.hpp"
#include "gruppi/mls/diritti.hpp"
#include "gruppi/mls/errore.hpp"
#include "gruppi/mls/gruppo.hpp"
#include "gruppi/stato_mls.hpp"
#include "qv/client/comune.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/contatti/recisi.hpp"
#include "qv/store/gruppi/gruppi.hpp"
#include "errore/esiti.hpp"

namespace qv::client::gruppi {
namespace {

// A device that is no active member: gone by its own doing, or put out.
Standing away_standing(const protocol::GroupInfo& record, std::string_view own_label) {
  // Our label among `uscenti` is enough for `left`, even while the MLS group still holds our leaf.
  return record.uscito_altrove || contains(record.uscenti, own_label) ? Standing::left : Standing::outside;
}

// Whether the member's account may be in the call, and its device with it.
Result<bool> admitted(store::Store& store, const protocol::GroupInfo& record, const protocol::MemberRef& m) {
  auto severed = client_result(store::is_reciso(store, m.address));
  if (!severed) return std::unexpected(severed.error());
  if (*severed) return false;
  // This test goes by device, the others by address: an unconfirmed device stays out while the
  // same account's confirmed ones may come in.
  if (contains(record.non_confermate, m.device)) return false;
  auto contact = client_result(store::get_contact(store, m.address));
  if (!contact) return std::unexpected(contact.error());
  // Someone who is no contact is admitted; a contact is kept out by a block or by a `chiamate`
  // equal to false.
  return !*contact || (!(*contact)->blocked && (*contact)->chiamate != false);
}

// Keeps no state: each answer is worked out again from the store passed in, so it follows the
// record and the MLS state as they stand at that moment.
class MembriDelRoster final : public MembriDeiGruppi {
 public:
  std::expected<std::optional<MembroDelGruppo>, ClientError> member_by_label(store::Store& store,
                                                                            std::string_view group_id,
                                                                            std::string_view label) override {
    auto target = resolve_member_label(store, group_id, label);
    if (!target) return std::unexpected(target.error());
    if (!*target) return std::nullopt;
    return MembroDelGruppo{std::move((*target)->address), std::move((*target)->identities)};
  }

  std::expected<bool, ClientError> group_call_membership(store::Store& store, std::string_view group_id,
                                                         const protocol::IdentityAddress& sender,
                                                         const Uuid& device) override {
    auto identity = client_result(store::identity_load(store));
    if (!identity) return std::unexpected(identity.error());
    auto own_device = client_result(store::device_id_get(store));
    if (!own_device) return std::unexpected(own_device.error());
    // The whole roster is rebuilt for one device, so the answer obeys the same rules as the list:
    // not leaving, admitted, not revoked. If this device is no active member the maps are empty
    // and the answer is false for any sender.
    auto roster = group_call_roster_in(store, identity->address, *own_device, group_id);
    if (!roster) return std::unexpected(roster.error());
    const auto devices = roster->devices_by_account.find(protocol::address_to_text(sender));
    return devices != roster->devices_by_account.end() && contains(devices->second, device.text());
  }
};

}  // namespace

std::expected<GroupCallRoster, ClientError> group_call_roster_in(store::Store& store,
                                                                 const protocol::IdentityAddress& own_address,
                                                                 const Uuid& own_device, std::string_view group_id) {
  // Starts as an empty roster with `Standing::none`, so an early return needs to set only what
  // differs.
  GroupCallRoster roster{std::string(group_id), {}, {}, false, Standing::none};
  auto stored = client_result(store::group_get(store, group_id));
  if (!stored) return std::unexpected(stored.error());
  if (!*stored) {
    roster.standing = Standing::unknown;
    return roster;
  }
  auto record = protocol::parse_group_info(as_bytes(**stored));
  if (!record) return std::unexpected(errore<Codice::gruppo>(record.error().text()));
  // An invitation, a group waiting to take us back or a re-entry to confirm: nobody yet.
  if (record->id != group_id || record->richiesta_da || record->da_riammettere || record->rientro_da_confermare) {
    return roster;
  }
  // Settled from the record alone, before any MLS state is restored.
  if (record->sfrattato) {
    roster.standing = record->uscito_altrove ? Standing::left : Standing::outside;
    return roster;
  }

  auto state = client_result(store::mls_state_get(store));
  if (!state) return std::unexpected(state.error());
  if (!*state) return roster;
  auto participant = restore_mls_state((*state)->text, std::move((*state)->sealed));
  if (!participant) return std::unexpected(participant.error());
  const auto id = from_hex(group_id);
  if (!id) return std::unexpected(errore<Codice::gruppo>("gruppo non valido"));
  auto group = mls::mls_group_load((*participant)->participant(), *id);
  if (!group) return std::unexpected(mls::to_client_error(group.error()));
  if (!*group) {
    roster.standing = Standing::unknown;
    return roster;
  }
  const auto& own = (*participant)->participant().identity();
  // An MLS state made for another address or device says nothing about this one, so nobody is
  // listed and `standing` stays `none`.
  if (own.address != own_address || own.device != own_device) return roster;
  if (!mls::own_member_position(**group)) {
    roster.standing = away_standing(*record, own.label);
    return roster;
  }

  // The MLS group decides who is a member, so its leaves replace the list in this local copy of
  // the record. This has to come before the `leaf_label` calls below, because `leaf_label`
  // searches `record->members` for a confirmed device of the same person.
  record->members = mls::group_members(**group);
  const auto& members = record->members;
  roster.active = std::any_of(members.begin(), members.end(), [&](const protocol::MemberRef& m) {
    return m.address == own_address && m.device == own_device && !contains(record->uscenti, leaf_label(*record, m));
  });
  if (!roster.active) {
    roster.standing = away_standing(*record, own.label);
    return roster;
  }
  for (const auto& m : members) {
    auto label = leaf_label(*record, m);
    // Leavers are recorded by label, so the label is worked out before the leaf can be skipped.
    if (contains(record->uscenti, label)) continue;
    auto in = admitted(store, *record, m);
    if (!in) return std::unexpected(in.error());
    if (!*in) continue;
    auto revoked = member_device_revoked(store, m, own_address, members);
    if (!revoked) return std::unexpected(revoked.error());
    const auto account = protocol::address_to_text(m.address);
    // A revoked device drops out of the devices but its label stays. With devices A and B under
    // one label and B revoked, the account has one label and only A; with B alone it has a label
    // and no entry in `devices_by_account`.
    if (!*revoked) push_once(roster.devices_by_account[account], m.device.text());
    push_once(roster.labels_by_account[account], std::move(label));
  }
  // Sorting makes the lists independent of the order of leaves in the MLS group.
  for (auto* map : {&roster.labels_by_account, &roster.devices_by_account}) {
    for (auto& [account, list] : *map) std::sort(list.begin(), list.end());
  }
  return roster;
}

std::expected<GroupCallRoster, ClientError> group_call_roster(Engine& engine, std::string_view group_id) {
  // The identity is loaded before the lock and outside the transaction; `group_call_roster_in`
  // compares it with the identity inside the MLS state, and a mismatch yields an empty roster.
  auto identity = load_own_identity(engine);
  if (!identity) return std::unexpected(identity.error());
  auto store = engine.store.lock();
  // One view of the file, which holds back no other process's writes while a call is set up.
  return in_read_transaction(*store, [&](store::Store& s) -> Result<GroupCallRoster> {
    auto device = client_result(store::device_id_get(s));
    if (!device) return std::unexpected(device.error());
    return group_call_roster_in(s, identity->address, *device, group_id);
  });
}

std::shared_ptr<MembriDeiGruppi> group_members_of_this_device() { return std::make_shared<MembriDelRoster>(); }

}  // namespace qv::client::gruppi
