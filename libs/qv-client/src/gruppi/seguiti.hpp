#pragma once
// What a landed change or received content leaves on the group record: who was removed (and the
// link that closes with it), who is back, who just re-entered, the next key renewal; and the
// service's epoch read out of the text of an epoch conflict. The caller holds the store mutex.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client::gruppi {

[[nodiscard]] std::expected<void, ClientError> record_removed_members(store::Store& store, std::string_view group_id,
                                                                      const std::vector<protocol::MemberRef>& removed,
                                                                      std::uint64_t now_ms);
[[nodiscard]] std::expected<void, ClientError> forget_removed_labels(store::Store& store, std::string_view group_id,
                                                                     const std::vector<std::string>& labels,
                                                                     std::uint64_t now_ms);
void record_ultimo_rientro(protocol::GroupInfo& group, const Uuid& device, std::uint64_t at_ms);
[[nodiscard]] std::expected<void, ClientError> schedule_group_key_renewal(store::Store& store, std::string_view group_id,
                                                                          std::uint64_t members, std::uint64_t now_ms);
// The number after "il gruppo e all'epoca"; none when it is not there or does not fit.
std::optional<std::uint64_t> parse_epoch_from_message(std::string_view text);

}  // namespace qv::client::gruppi
