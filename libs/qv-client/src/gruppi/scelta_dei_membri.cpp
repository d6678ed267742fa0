/*
 * Picks devices, addresses and leaves out of member lists for other group operations. Most
 * functions here compute only on what they are given; revoked_leaves_to_remove also opens the
 * stored group and applies this device's rights to it. An empty result means there is nothing for
 * this device to do, and is not an error.
 */
#include "gruppi/scelta_dei_membri.hpp"

#include <algorithm>

#include "qv/client/engine.hpp"
#include "gruppi/mls/diritti.hpp"
#include "gruppi/mls/membro.hpp"
#include "gruppi/scheda_del_gruppo.hpp"
#include "gruppi/stato_mls.hpp"

namespace qv::client::gruppi {

std::vector<SceltaDelDispositivo> select_active_devices(const std::vector<protocol::DeviceEntry>& devices,
                                                        const Uuid& own_device, const std::set<Uuid>& known,
                                                        bool include_unknown) {
  std::vector<SceltaDelDispositivo> out;
  for (const auto& d : devices) {
    if (d.revoked_at_ms || d.id == own_device) continue;
    const bool is_known = known.contains(d.id);
    // A device not yet known is passed over unless asked for, and then comes back marked as
    // unknown.
    if (is_known || include_unknown) out.push_back({d.id, d.added_at_ms, is_known});
  }
  return out;
}

std::vector<std::string> group_member_addresses_sorted(const mls::GroupHandle& group) {
  std::vector<std::string> out;
  for (const auto& m : mls::group_members(group)) {
    // The suffix keeps an archive distinct from an ordinary member at the same address; several
    // leaves of one member collapse into one entry below.
    out.push_back(protocol::address_to_text(m.address) + (m.role == protocol::MemberRole::Archive ? " archivio" : ""));
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

bool members_joined_since(const mls::GroupHandle& group, const std::optional<std::vector<std::string>>& written_for) {
  // Without a list there is nothing to compare with, so nobody counts as joined. Departures do not
  // count either: written for A and B, a group of A, B, C gives true, a group of A alone gives
  // false.
  if (!written_for) return false;
  const auto now = group_member_addresses_sorted(group);
  return std::any_of(now.begin(), now.end(), [&](const std::string& text) {
    return std::find(written_for->begin(), written_for->end(), text) == written_for->end();
  });
}

std::optional<protocol::MemberRef> find_member_ref(const std::vector<protocol::MemberRef>& members,
                                                   const protocol::MemberRef& wanted) {
  for (const auto& m : members) {
    // Returns the list's own entry, so its label is the one recorded there, not the one in
    // `wanted`.
    if (m.address == wanted.address && m.device == wanted.device) return m;
  }
  return std::nullopt;
}

std::vector<protocol::MemberRef> leaver_records_to_remove(
    const std::vector<protocol::MemberRef>& members, const std::function<bool(const protocol::MemberRef&)>& is_leaver,
    std::string_view own_label) {
  std::vector<protocol::MemberRef> leaver;
  const protocol::MemberRef* remover = nullptr;
  for (const auto& m : members) {
    if (is_leaver(m)) {
      // Among those who stay, the smallest label does the removing, so devices with the same list
      // agree without talking. With a, b, c and b leaving, a gets b's records and c gets none; if
      // everyone leaves, nobody does.
      leaver.push_back(m);
    } else if (!remover || m.label < remover->label) {
      remover = &m;
    }
  }
  if (!remover || remover->label != own_label) return {};
  return leaver;
}

std::expected<std::vector<protocol::MemberRef>, ClientError> revoked_leaves_to_remove(
    Engine& engine, std::string_view group_id, const protocol::MemberRef& revoked,
    const std::vector<protocol::MemberRef>& further) {
  auto info = load_group_info_locked(engine, group_id);
  if (!info) return std::unexpected(info.error());
  // A group that is not populated, or that we were evicted from, gives an empty choice, not an
  // error.
  if (!is_populated(*info) || info->sfrattato) return std::vector<protocol::MemberRef>{};
  auto loaded = open_group_state(engine, std::move(*info));
  if (!loaded) return std::unexpected(loaded.error());
  if (!loaded->group) return std::vector<protocol::MemberRef>{};

  const auto& own = loaded->participant->participant().identity();
  const bool admin = mls::is_group_admin(*loaded->group, own.label);
  std::vector<protocol::MemberRef> current;
  for (auto& leaf : mls::group_leaves(*loaded->group)) current.push_back(std::move(leaf.member));

  std::vector<protocol::MemberRef> out;
  if (revoked.device != own.device) {
    // An administrator may take out any revoked leaf; others just a leaf under their own real
    // label. This device's own leaf is excluded in both lists.
    if (auto found = find_member_ref(current, revoked); found && (admin || mls::member_real_label(*found) == own.label)) {
      out.push_back(std::move(*found));
    }
  }
  if (!admin) return out;
  for (const auto& m : further) {
    if (m.device == own.device) continue;
    auto found = find_member_ref(current, m);
    if (!found) continue;
    // A device named both as `revoked` and in `further`, or twice in `further`, is taken once.
    const bool listed = std::any_of(out.begin(), out.end(), [&](const auto& o) { return o.device == found->device; });
    if (!listed) out.push_back(std::move(*found));
  }
  return out;
}

}  // namespace qv::client::gruppi
