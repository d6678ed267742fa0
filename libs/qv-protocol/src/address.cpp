/*
 * Builds the text of an address from its realm and ACI, such as "realm:PUBLIC/aci:" followed by
 * the ACI.
 */
#include "qv/protocol/address.hpp"

namespace qv::protocol {

std::string realm_text(const RealmId& realm) {
  if (const auto* tenant = std::get_if<RealmId::Tenant>(&realm.value)) return "realm:" + tenant->id.text();
  return "realm:PUBLIC";
}

std::string address_to_text(const IdentityAddress& address) {
  return realm_text(address.realm) + "/aci:" + address.aci.text();
}

}  // namespace qv::protocol
