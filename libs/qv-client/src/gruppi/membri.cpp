/*
 * Provides a group membership lookup that knows nobody: each query succeeds with no member or with
 * false and never touches the store, so callers follow their ordinary path for a non-member, not
 * an error path.
 */
#include "qv/client/gruppi/membri.hpp"

namespace qv::client {

namespace {

class NessunMembro final : public MembriDeiGruppi {
 public:
  std::expected<std::optional<MembroDelGruppo>, ClientError> member_by_label(store::Store&, std::string_view,
                                                                            std::string_view) override {
    return std::nullopt;
  }
  std::expected<bool, ClientError> group_call_membership(store::Store&, std::string_view,
                                                         const protocol::IdentityAddress&, const Uuid&) override {
    return false;
  }
};

}  // namespace

std::shared_ptr<MembriDeiGruppi> no_group_members_yet() { return std::make_shared<NessunMembro>(); }

}  // namespace qv::client
