#pragma once
// Control messages of a group (reactions, votes, deletions, the image, call announcements,
// renames): encrypted once for the group, applied to this device's store exactly as a receiving
// device applies them, then delivered to every member device. No message row is kept for them.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/client/eventi/eventi.hpp"
#include "gruppi/buste.hpp"
#include "gruppi/mls/corpo.hpp"
#include "gruppi/mls/gruppo.hpp"
#include "gruppi/stato_mls.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client::gruppi {

// Capabilities past this many are not looked at.
inline constexpr std::size_t kCapacitaGuardate = 16;

// Under the group operations lock, which it takes.
[[nodiscard]] boost::asio::awaitable<std::expected<DeliveryCounts, ClientError>> send_group_control(
    Engine& engine, std::string group_id, std::string what, mls::ControlloGruppo control);

struct ControlloApplicato {
  std::string group_id;
  const mls::GroupHandle& group;
  const MlsParticipant& participant;
  // The sender as shown.
  std::string who;
  std::uint64_t now_ms = 0;
  // This device's own control, applied as it goes out.
  bool da_questo_dispositivo = false;
};

// Under the store mutex. `replaced_image` gets the image this control took away.
[[nodiscard]] std::expected<void, ClientError> apply_group_control(store::Store& store, const ControlloApplicato& at,
                                                                   const mls::ControlloGruppo& control,
                                                                   std::vector<ClientEvent>& events,
                                                                   std::optional<protocol::AttachmentRef>& replaced_image);

[[nodiscard]] boost::asio::awaitable<std::expected<DeliveryCounts, ClientError>> delete_group_message(
    Engine& engine, std::string group_id, std::string message_uid);

}  // namespace qv::client::gruppi
