#pragma once
// Whether a sender may put this account into a group: the user's setting, the sender's own
// override, and the cases in which the user asked to join and the addition is the answer.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {

// How long a join request and a waiting-room request answer for an addition.
inline constexpr std::uint64_t kRichiestaDiIngressoValidaMs = 2'592'000'000;
inline constexpr std::uint64_t kRichiestaInAulaValidaMs = 1'800'000;

// With the store locked by the caller.
[[nodiscard]] std::expected<bool, ClientError> may_add_me_to_group(store::Store& store, const protocol::IdentityAddress& me,
                                                     const protocol::IdentityAddress& sender,
                                                     std::optional<std::string_view> group_id, std::uint64_t now_ms);

}  // namespace qv::client
