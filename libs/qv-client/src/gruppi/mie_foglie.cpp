/*
 * Maps each stored group's id to the hex signature key of this device's leaf in it, reading the
 * saved MLS state without changing it. With no saved state the map is empty; ids that are not hex
 * and groups missing from that state are skipped, while any failed read ends the whole call.
 */
#include "qv/client/mie_foglie.hpp"

#include "gruppi/mls/diritti.hpp"
#include "gruppi/mls/errore.hpp"
#include "gruppi/mls/gruppo.hpp"
#include "gruppi/stato_mls.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/store/gruppi/gruppi.hpp"

namespace qv::client {

Result<std::map<std::string, std::string>> own_leaf_keys(store::Store& store) {
  std::map<std::string, std::string> out;
  auto read = client_result(store::mls_state_get(store));
  if (!read) return std::unexpected(read.error());
  if (!*read) return out;
  auto participant = gruppi::restore_mls_state((*read)->text, std::move((*read)->sealed));
  if (!participant) return std::unexpected(participant.error());
  const auto& own = (*participant)->participant();
  auto groups = client_result(store::groups_by_update(store));
  if (!groups) return std::unexpected(groups.error());
  for (const auto& [id, text] : *groups) {
    const auto group_id = from_hex(id);
    if (!group_id) continue;
    auto group = gruppi::mls::mls_group_load(own, *group_id);
    if (!group) return std::unexpected(gruppi::mls::to_client_error(group.error()));
    if (!*group) continue;
    for (const auto& leaf : gruppi::mls::group_leaves(**group)) {
      // Matched by device, so leaves of the account's other devices are passed over.
      if (leaf.member.device != own.identity().device) continue;
      out.emplace(id, to_hex(leaf.signature_key));
      break;
    }
  }
  return out;
}

}  // namespace qv::client
