#pragma once
// Finding a group's member by the label the group gives it, for the work that addresses one
// member alone (a call's pairwise signalling), and whether a device belongs to a group, as the
// signals of a group call ask it.

#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {

struct MembroDelGruppo {
  protocol::IdentityAddress address;
  // The account identity keys expected for the member, in the order to try them.
  std::vector<protocol::IdentityPublic> identities;
};

class MembriDeiGruppi {
 public:
  virtual ~MembriDeiGruppi() = default;
  // None when no member bears the label; two members with one label are refused.
  [[nodiscard]] virtual std::expected<std::optional<MembroDelGruppo>, ClientError> member_by_label(store::Store& store,
                                                                                    std::string_view group_id,
                                                                                    std::string_view label) = 0;
  [[nodiscard]] virtual std::expected<bool, ClientError> group_call_membership(store::Store& store, std::string_view group_id,
                                                                 const protocol::IdentityAddress& sender,
                                                                 const Uuid& device) = 0;
};

// Until groups are kept on this device: no group has a member, nor any device.
std::shared_ptr<MembriDeiGruppi> no_group_members_yet();

}  // namespace qv::client
