#pragma once
// Each group's record on this device: loading it (a group not stored reads as a record holding
// only its id), saving it without touching what the link and the waiting room own, finding a
// group with its MLS state, and when its next key renewal is due. Plain forms run under the
// engine's store mutex held by the caller; `_locked` forms take it.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/client/errore/client_error.hpp"
#include "gruppi/mls/gruppo.hpp"
#include "gruppi/stato_mls.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {
struct Engine;
}

namespace qv::client::gruppi {

// A group is known here when its record has a name or members.
bool is_populated(const protocol::GroupInfo& group);

[[nodiscard]] std::expected<protocol::GroupInfo, ClientError> load_group_info(store::Store& store,
                                                                             std::string_view group_id,
                                                                             std::uint64_t now_ms);
[[nodiscard]] std::expected<protocol::GroupInfo, ClientError> load_group_info_locked(Engine& engine,
                                                                                    std::string_view group_id);
// The record's name, or "gruppo" when there is none to read.
[[nodiscard]] std::expected<std::string, ClientError> load_group_info_bare(store::Store& store,
                                                                          std::string_view group_id);
[[nodiscard]] std::expected<void, ClientError> save_group_info(store::Store& store, const protocol::GroupInfo& group,
                                                               std::uint64_t now_ms);
[[nodiscard]] std::expected<void, ClientError> save_group_info_locked(Engine& engine, const protocol::GroupInfo& group);

struct GruppoAperto {
  mls::GroupHandle group;
  protocol::GroupInfo info;
};

// Where a group step starts: the group's record, this device's participant and the group's MLS
// state, none when this device holds none; the state carries the rights the record holds to.
struct GruppoCaricato {
  protocol::GroupInfo info;
  std::unique_ptr<MlsParticipant> participant;
  std::optional<mls::GroupHandle> group;
};
[[nodiscard]] std::expected<GruppoCaricato, ClientError> load_group_and_state(Engine& engine,
                                                                             std::string_view group_id);
// The same start for a record the caller has already read and checked.
[[nodiscard]] std::expected<GruppoCaricato, ClientError> open_group_state(Engine& engine, protocol::GroupInfo info);

// Refuses a group waiting for re-admission before its MLS state is opened.
[[nodiscard]] std::expected<GruppoAperto, ClientError> require_group(Engine& engine, MlsParticipant& participant,
                                                                     std::string_view group_id);
[[nodiscard]] std::expected<protocol::GroupInfo, ClientError> group_info_for_mls_group(
    store::Store& store, const MlsParticipant& participant, const mls::GroupHandle& group, std::string_view name,
    std::uint64_t now_ms);
[[nodiscard]] std::expected<protocol::GroupInfo, ClientError> group_info_for_mls_group_locked(
    Engine& engine, const mls::GroupHandle& group, std::string_view name);

std::uint64_t renewal_interval_ms(std::uint64_t members);
// The interval plus a random part below six hours.
std::uint64_t renewal_delay_ms(std::uint64_t members);
[[nodiscard]] std::expected<void, ClientError> set_prossimo_rinnovo(store::Store& store, std::string_view group_id,
                                                                    std::uint64_t delay_ms, std::uint64_t now_ms);
[[nodiscard]] std::expected<void, ClientError> schedule_group_key_renewal_locked(Engine& engine,
                                                                                 std::string_view group_id,
                                                                                 std::uint64_t members);

// "Not stored" (none) when another process changed the same groups' MLS state meanwhile.
[[nodiscard]] std::expected<std::optional<protocol::GroupInfo>, ClientError> store_joined_group(
    store::Store& store, MlsParticipant& participant, const mls::GroupHandle& group, std::string_view name,
    std::optional<std::string> inviter, const std::vector<Uuid>& non_confermate, std::uint64_t now_ms);

}  // namespace qv::client::gruppi
