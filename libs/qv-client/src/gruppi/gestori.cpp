/*
 * Ranks devices for acting on a re-entry, reports a group that fell behind, builds the error event
 * for a discarded change and looks a sender up among severed addresses and blocked contacts. The
 * functions do not call one another. The ranking depends on its arguments alone, while the notice
 * remembers in the engine what it has announced.
 */
#include "gruppi/gestori.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "qv/client/engine.hpp"
#include "gruppi/scheda_del_gruppo.hpp"
#include "gruppi/stato_dei_gruppi.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "gruppi/registro_gruppi.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/contatti/recisi.hpp"

namespace qv::client::gruppi {
namespace {

constexpr std::string_view kEtichettaTurno = "morvane/rientro/turno/v1";

struct Voce {
  int classe;
  Digest32 digest;
  Uuid device;
};

}  // namespace

// A target that is not ranked, being excluded, an archive or no member, gets the position after
// the last: with three devices ranked it is 3.
std::uint32_t reentry_turn(ByteView context_a, ByteView context_b, const protocol::IdentityAddress& address,
                           const Uuid& excluded_device, const std::vector<protocol::MemberRef>& members,
                           const std::vector<std::string>& admin_labels, const Uuid& target_device) {
  std::vector<Voce> voci;
  for (const auto& m : members) {
    if (m.device == excluded_device || m.role == protocol::MemberRole::Archive) continue;
    const bool admin = std::find(admin_labels.begin(), admin_labels.end(), m.label) != admin_labels.end();
    // Sharing the requester's address wins over being an administrator, and the class outweighs
    // the digest in the sort.
    const int classe = m.address == address ? 0 : admin ? 1 : 2;
    voci.push_back({classe, crypto::sha256_of_parts({as_bytes(kEtichettaTurno), context_a, context_b, m.device.bytes}),
                    m.device});
  }
  std::sort(voci.begin(), voci.end(), [](const Voce& x, const Voce& y) {
    return std::tie(x.classe, x.digest, x.device) < std::tie(y.classe, y.digest, y.device);
  });
  // Copies of a device have the same digest, so within a class the sort puts them side by side,
  // where unique finds them. A copy left in would push the devices behind it back by one turn.
  voci.erase(std::unique(voci.begin(), voci.end(), [](const Voce& x, const Voce& y) { return x.device == y.device; }),
             voci.end());
  const auto it = std::find_if(voci.begin(), voci.end(), [&](const Voce& v) { return v.device == target_device; });
  const auto position = static_cast<std::uint64_t>(it - voci.begin());
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(position, std::numeric_limits<std::uint32_t>::max()));
}

void announce_group_behind(Engine& engine, const std::string& group_id, std::uint64_t our_epoch,
                           std::uint64_t messages_epoch) {
  // The messages' epoch is not part of the key: at own epoch 5, messages at 7 are announced and
  // later ones at 8 are not.
  if (!engine.gruppi.announced_behind.lock()->insert({group_id, our_epoch}).second) return;
  std::string name = "gruppo";
  {
    // The lock ends with this block, before the event is pushed; a name that cannot be read leaves
    // the generic one.
    auto store = engine.store.lock();
    if (auto bare = load_group_info_bare(*store, group_id)) name = std::move(*bare);
  }
  annota(fmt::format("rimasto indietro in {}: epoca {}, i messaggi alla {}", group_id, our_epoch, messages_epoch));
  push_event(engine, eventi::GroupIndietro{group_id, std::move(name)});
}

ClientEvent unclaimed_change_error_event(std::string_view group_id, std::string_view what) {
  const std::string_view prefix = group_id.substr(0, std::min<std::size_t>(8, group_id.size()));
  return eventi::Errore{{fmt::format("{} per il gruppo {} non e' quello che il server ha registrato per quell'epoca: "
                                     "scartato. Non si puo' sapere se la differenza venga da qualcuno nel gruppo o dal "
                                     "server.",
                                     what, prefix),
                         {},
                         {}}};
}

// A failed read comes back as an error, so the caller cannot take it for a sender who is not
// blocked.
std::expected<bool, ClientError> sender_blocked_or_severed(store::Store& store, const protocol::MemberRef& member) {
  auto severed = client_result(store::reciso_exists(store, protocol::address_to_text(member.address)));
  if (!severed) return std::unexpected(severed.error());
  if (*severed) return true;
  auto contacts = client_result(store::list_contacts(store));
  if (!contacts) return std::unexpected(contacts.error());
  return std::ranges::any_of(*contacts, [&](const protocol::Contact& c) {
    return c.blocked && (c.username == member.label || c.address == member.address);
  });
}

}  // namespace qv::client::gruppi
