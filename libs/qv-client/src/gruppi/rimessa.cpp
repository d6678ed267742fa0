/*
 * Puts a member back into a group by swapping the member's leaves for freshly served KeyPackages.
 * put_member_back holds group_ops_lock from opening the group to the commit; it gathers the leaves
 * under the label, checks the caller's right, fetches the person's device list and KeyPackages,
 * and has pair_served_key_packages match the two. All the matches go into a single leaf
 * replacement commit.
 */
#include "gruppi/rimessa.hpp"

#include <algorithm>

#include "qv/client/engine.hpp"
#include "gruppi/cambio.hpp"
#include "gruppi/mls/legame.hpp"
#include "gruppi/pacchetti_serviti.hpp"
#include "gruppi/rientri_automatici.hpp"
#include "gruppi/scheda_del_gruppo.hpp"
#include "gruppi/sostituzione_della_foglia.hpp"
#include "gruppi/stato_dei_gruppi.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/crypto/hex.hpp"

namespace qv::client {

namespace mls = gruppi::mls;

// `group_devices` takes in the whole tree, own leaf included, because it later tells whether a
// served device is new to the group. With the label on leaves 0, 2 and 5 and the own leaf at 2,
// `member_leaves` holds 0 and 5.
std::expected<FoglieDaRimettere, ClientError> member_leaves_named(const std::vector<mls::LeafMember>& leaves,
                                                                  std::optional<std::size_t> own_position,
                                                                  std::string_view etichetta) {
  FoglieDaRimettere out;
  for (std::size_t i = 0; i < leaves.size(); ++i) {
    out.group_devices.insert(leaves[i].member.device);
    // Without an own position this comparison is true for each index, so no leaf is left out.
    if (i != own_position && leaves[i].member.label == etichetta) out.member_leaves.push_back(leaves[i]);
  }
  if (out.member_leaves.empty()) {
    return std::unexpected(errore<Codice::gruppo>("nessuna foglia con quel nome in questo gruppo"));
  }
  return out;
}

namespace {

// The list has the device active under the KeyPackage's identity.
bool vouched(const protocol::SignedDeviceList& list, const protocol::MemberRef& served) {
  return served.identity && std::ranges::any_of(list.devices, [&](const protocol::DeviceEntry& e) {
           return e.id == served.device && !e.revoked_at_ms && e.identity == *served.identity;
         });
}

// A device missing from the list does not count as revoked; its leaf is not given to another
// device.
bool revoked(const protocol::SignedDeviceList& list, const Uuid& device) {
  return std::ranges::any_of(list.devices,
                             [&](const protocol::DeviceEntry& e) { return e.id == device && e.revoked_at_ms; });
}

// The pairs found so far. `add` fills the three members together, so that one leaf is not replaced
// twice and one device does not take two leaves.
struct Abbinamento {
  std::vector<mls::LeafReplacement> renewals;
  std::set<Uuid> renewed_devices;
  std::vector<Bytes> replaced_leaves;

  bool replaced(const Bytes& key) const { return std::ranges::find(replaced_leaves, key) != replaced_leaves.end(); }
  void add(const mls::LeafMember& leaf, const Uuid& device, Bytes key_package) {
    renewed_devices.insert(device);
    replaced_leaves.push_back(leaf.signature_key);
    renewals.push_back({leaf.signature_key, std::move(key_package)});
  }
};

}  // namespace

// Unreadable KeyPackages, and those that contradict a device's existing leaf, fail the whole call;
// ones that are merely of no use are skipped. The pairing fails too when nothing usable remains.
std::expected<std::vector<mls::LeafReplacement>, ClientError> pair_served_key_packages(
    mls::Participant& participant, const FoglieDaRimettere& foglie,
    const std::optional<protocol::SignedDeviceList>& person_list, const std::vector<std::string>& chiavi_superate,
    const std::vector<std::string>& served) {
  const auto superseded = [&](const Bytes& key) {
    return std::ranges::find(chiavi_superate, to_hex(key)) != chiavi_superate.end();
  };
  Abbinamento a;
  for (const auto& text : served) {
    auto bytes = from_hex(text);
    if (!bytes) return std::unexpected(errore<Codice::gruppo>("KeyPackage non esadecimale"));
    auto kp = mls::key_package_member(*bytes, participant);
    if (!kp) return std::unexpected(mls::to_client_error(kp.error()));
    const Uuid& device = kp->member.device;
    const auto own = std::ranges::find(foglie.member_leaves, device,
                                       [](const mls::LeafMember& l) { return l.member.device; });
    if (own != foglie.member_leaves.end()) {
      // The same key would renew nothing, and a superseded one would bring back a key already
      // replaced.
      if (kp->signature_key == own->signature_key || superseded(kp->signature_key)) continue;
      // The device id matches a leaf, so the rest of the member and the binding to the signature
      // key must match as well; otherwise someone else's package could land in this place.
      if (!mls::same_leaf(own->member, kp->member) || !mls::verify_legame_foglia(kp->member, kp->signature_key)) {
        return std::unexpected(errore<Codice::gruppo>("una foglia servita per quel dispositivo non e la sua"));
      }
      // Without a list, which is the case for a person who is no contact, a known device is judged
      // by the checks above alone.
      if (person_list && !vouched(*person_list, kp->member)) {
        return std::unexpected(
            errore<Codice::elenco_dispositivi>("una foglia viene da un dispositivo che il suo elenco firmato non riconosce"));
      }
      // When one device is served twice, the first usable KeyPackage wins.
      if (a.replaced(own->signature_key) || a.renewed_devices.contains(device)) continue;
      a.add(*own, device, std::move(*bytes));
      continue;
    }
    // A new device of the person takes the place of one the person's list revoked.
    if (!person_list || foglie.group_devices.contains(device) || !vouched(*person_list, kp->member) ||
        !mls::verify_legame_foglia(kp->member, kp->signature_key) || superseded(kp->signature_key)) {
      continue;
    }
    // Takes the first revoked leaf still free. With D1 and D2 revoked and N1, N2, N3 served, N1
    // gets the first, N2 the second, and N3 is skipped.
    const auto place = std::ranges::find_if(foglie.member_leaves, [&](const mls::LeafMember& l) {
      return !a.replaced(l.signature_key) && revoked(*person_list, l.member.device) &&
             mls::new_device_same_person(l.member, kp->member);
    });
    if (place == foglie.member_leaves.end() || a.renewed_devices.contains(device)) continue;
    a.add(*place, device, std::move(*bytes));
  }
  if (a.renewals.empty()) return std::unexpected(errore<Codice::foglia_non_rifatta>());
  return std::move(a.renewals);
}

boost::asio::awaitable<std::expected<protocol::GroupInfo, ClientError>> put_member_back(Engine& engine,
                                                                                       std::string group_id,
                                                                                       std::string etichetta) {
  auto held = co_await engine.gruppi.group_ops_lock.prendi();
  QV_CO_TRY(auto ready, co_await gruppi::open_group_for_change(engine, group_id));
  auto* participant = &ready.participant;
  auto* opened = &ready.opened;
  auto& group = opened->group;
  QV_CO_TRY(auto foglie, member_leaves_named(mls::group_leaves(group), mls::own_member_position(group), etichetta));
  const std::string& own_label = (*participant)->participant().identity().label;
  // A user may renew the other leaves under their own label; for anyone else's, admin rights are
  // needed.
  if (own_label != etichetta && !mls::is_group_admin(group, own_label)) {
    co_return std::unexpected(errore<Codice::sostituzione_solo_amministratore>());
  }
  // front() is valid because member_leaves_named fails when it finds no leaf. The first leaf's
  // address and access key stand for the whole person.
  const protocol::MemberRef person = foglie.member_leaves.front().member;
  QV_CO_TRY(auto peer, co_await gruppi::known_device_lists(engine, person.address));
  std::optional<protocol::SignedDeviceList> person_list;
  if (peer) person_list = std::move(peer->device_list);
  // The view points into `person`, a copy in this coroutine's frame, so it stays valid across the
  // awaits that follow.
  const auto declared = person.access_key ? std::optional<std::string_view>(*person.access_key) : std::nullopt;
  QV_CO_TRY(auto keys, access_keys_to_try(engine, person.address, declared));
  QV_CO_TRY(auto served, co_await fetch_key_packages_by_aci(engine, person.address.aci, std::move(keys)));
  QV_CO_TRY(auto renewals, pair_served_key_packages((*participant)->participant(), foglie, person_list,
                           opened->info.chiavi_superate, served.key_packages));
  // The pairing returns only the replacements, so the device ids are read from the KeyPackages
  // again, before `renewals` is moved away.
  std::set<Uuid> renewed;
  for (const auto& r : renewals) {
    if (auto m = mls::key_package_member(r.key_package, (*participant)->participant())) renewed.insert(m->member.device);
  }
  // The request list is empty because no re-entry request is being answered here, unlike in the
  // automatic path.
  co_return co_await gruppi::replace_leaf_commit(engine, **participant, group, group_id, std::move(renewals),
                                                 std::move(renewed), {});
}

}  // namespace qv::client
