#pragma once
// Group bodies built and encrypted as this device's application messages, and the group's
// delivery token, the same for every member within an epoch.

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "gruppi/mls/corpo.hpp"
#include "gruppi/mls/errore.hpp"
#include "gruppi/mls/gruppo.hpp"
#include "gruppi/mls/partecipante.hpp"
#include "qv/crypto/bytes.hpp"

namespace qv::client::gruppi::mls {

inline constexpr std::size_t kMaxPollOptions = 12;

// A protected or timed attachment travels beside a notice for readers that do not know it.
[[nodiscard]] std::expected<Bytes, GroupLayerError> encrypt_group_body(
    GroupHandle& group, Participant& participant, std::string_view text,
    const std::optional<protocol::AttachmentRef>& attachment, std::string_view uid,
    const std::optional<ControlloGruppo>& controllo, const std::optional<std::string>& reply_to);
[[nodiscard]] std::expected<Bytes, GroupLayerError> encrypt_control_body(GroupHandle& group, Participant& participant,
                                                                        const ControlloGruppo& controllo);
[[nodiscard]] std::expected<Bytes, GroupLayerError> encrypt_poll_body(GroupHandle& group, Participant& participant,
                                                                     std::string_view uid, std::string_view question,
                                                                     const std::vector<std::string>& options,
                                                                     bool multipla);
[[nodiscard]] std::expected<Bytes, GroupLayerError> encrypt_permissions_body(
    GroupHandle& group, Participant& participant, const std::map<std::string, std::string>& permessi);
// Refused while proposals wait for a commit.
[[nodiscard]] std::expected<Bytes, GroupLayerError> create_application_message(GroupHandle& group,
                                                                              Participant& participant,
                                                                              ByteView plaintext);
[[nodiscard]] std::expected<Key32, GroupLayerError> group_delivery_token(const GroupHandle& group);

}  // namespace qv::client::gruppi::mls
