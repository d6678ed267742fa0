#pragma once
// Whether a sender may put this account into a group: the user's setting, the sender's own
// override, and the cases in which the user asked to join and the addition is the answer; and
// whether to take an addition whose adder's leaf did not check out, by that setting alone.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "qv/client/errore/client_error.hpp"
#include "gruppi/foglie.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {
struct Engine;
}

namespace qv::client::gruppi {

// How long a join request and a waiting-room request answer for an addition.
inline constexpr std::uint64_t kRichiestaDiIngressoValidaMs = 2'592'000'000;
inline constexpr std::uint64_t kRichiestaInAulaValidaMs = 1'800'000;

// With the store locked by the caller.
[[nodiscard]] std::expected<bool, ClientError> may_add_me_to_group(store::Store& store, const protocol::IdentityAddress& me,
                                                     const protocol::IdentityAddress& sender,
                                                     std::optional<std::string_view> group_id, std::uint64_t now_ms);

// The adder's own leaf could not be shown genuine: only the user's "chiunque", or a member
// re-admitting this device whose leaf did check out, lets it in. `group`: the stored record, when
// there is one. The caller holds the store mutex.
[[nodiscard]] std::expected<bool, ClientError> accept_group_addition(store::Store& store,
                                                                     const protocol::IdentityAddress& adder,
                                                                     const protocol::GroupInfo* group,
                                                                     const LeafVerdict* adder_verdict);
// The one-time permissions that let the invitation in are used up with it.
[[nodiscard]] std::expected<bool, ClientError> invitation_allowed(Engine& engine,
                                                                  const protocol::IdentityAddress& sender,
                                                                  std::string_view group_id);
// The inviter's address text when the invitation waits for the user's consent; none when it is
// taken at once: our own request answered, a recent waiting room, or an accepted contact. Read
// before `invitation_allowed`, which uses up the marks it looks at.
[[nodiscard]] std::expected<std::optional<std::string>, ClientError> invitation_request_from(
    Engine& engine, const protocol::IdentityAddress& sender, std::string_view group_id);

}  // namespace qv::client::gruppi
