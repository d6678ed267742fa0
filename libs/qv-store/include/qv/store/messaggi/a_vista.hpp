#pragma once
// View-once messages: the registers of view signals that wait for a later step, and the
// changes to the view-once part of stored one-to-one and group messages (the view count, the
// openers and the reference to the attachment).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qv/protocol/messaggi/a_vista.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/messaggi/allegato.hpp"
#include "qv/protocol/messaggi/message_body.hpp"
#include "qv/protocol/messaggi/visione_in_attesa.hpp"
#include "qv/store/base/store.hpp"

namespace qv::store {

inline constexpr std::string_view kVisioniDaDire = "a_vista_visioni_da_dire";
inline constexpr std::string_view kAperteDaDire = "a_vista_aperte_da_dire";
inline constexpr std::string_view kVisioniInAttesa = "a_vista_visioni_in_attesa";
inline constexpr std::size_t kMaxVisioniInAttesa = 1'024;
inline constexpr std::size_t kMaxTestoVisioniInAttesa = 1'048'576;
inline constexpr std::size_t kMaxAperte = 32;

// Signals still to be sent to the user's other devices, and openings still to be told to
// senders. Unreadable lists read as empty.
[[nodiscard]] Result<std::vector<protocol::MessageBody>> a_vista_views_to_tell(Store& store);
[[nodiscard]] Result<void> a_vista_view_told(Store& store, const protocol::MessageBody& body);
[[nodiscard]] Result<std::vector<protocol::ApertaDaDire>> a_vista_openings_to_tell(Store& store);
[[nodiscard]] Result<void> a_vista_opening_told(Store& store, const protocol::ApertaDaDire& entry);

// Signals that arrived before the message they name. A list that does not read is logged and
// read as empty, so that it cannot block every later view-once message.
[[nodiscard]] Result<std::vector<protocol::VisioneInAttesa>> pending_a_vista_views_read(Store& store);
// Merges the signal into its message's entry; refuses a new entry beyond the list's limits.
[[nodiscard]] Result<void> pending_a_vista_view_record(Store& store, std::string_view conversazione, bool gruppo,
                                         std::string_view uid, std::uint8_t rimaste,
                                         std::span<const std::string> aperte);
// Applies the waiting views to a received message about to be stored (its view-once part is
// changed in place) and answers its openers. A one-to-one blob whose views ran out is
// recorded for withdrawal. The entry stays until pending_a_vista_view_remove.
[[nodiscard]] Result<std::vector<std::string>> pending_a_vista_views_apply(Store& store, std::string_view conversazione, bool gruppo,
                                                             std::string_view uid,
                                                             std::optional<protocol::AVista>& a_vista,
                                                             std::optional<protocol::AttachmentRef>& rif);
[[nodiscard]] Result<void> pending_a_vista_view_remove(Store& store, std::string_view conversazione, bool gruppo,
                                         std::string_view uid);
// Without uids, every entry of the conversation or group goes.
[[nodiscard]] Result<void> pending_a_vista_views_delete(Store& store, std::string_view conversazione, bool gruppo,
                                          std::optional<std::span<const std::string>> uids);

// What a counted view left: the view-once state after it and whether the reference went.
struct VisioniContate {
  protocol::AVista a_vista;
  bool rif_tolto = false;
};

// Each distinct opener uses one view; a message of the user's own never changes. None when
// nothing changed.
std::optional<VisioniContate> a_vista_count_views(std::optional<protocol::AVista>& a_vista,
                                                  std::optional<protocol::AttachmentRef>& rif,
                                                  std::vector<std::string>& aperte, std::uint8_t rimaste,
                                                  std::span<const std::string> nuove);

struct VisioneApplicata {
  std::int64_t riga = 0;
  protocol::AVista a_vista;
  // One-to-one only: the blob of the reference that this view removed.
  std::optional<std::string> blob_tolto;

  bool operator==(const VisioneApplicata&) const = default;
};

// None when nothing changed; a signal for a message not stored yet is kept for it. Signals
// from a counterpart whose conversation was severed and destroyed are ignored.
[[nodiscard]] Result<std::optional<VisioneApplicata>> a_vista_apply_view(Store& store, const protocol::IdentityAddress& peer,
                                                           std::string_view uid, std::uint8_t rimaste,
                                                           std::span<const std::string> aperte);
[[nodiscard]] Result<std::optional<VisioneApplicata>> a_vista_apply_group_view(Store& store, std::string_view group_id,
                                                                 std::string_view uid, std::uint8_t rimaste,
                                                                 std::span<const std::string> aperte);

struct AVistaAperta {
  std::int64_t riga = 0;
  protocol::AVista a_vista;

  bool operator==(const AVistaAperta&) const = default;
};

// The recipient opened the user's own message: it is marked opened and its reference goes.
[[nodiscard]] Result<std::optional<AVistaAperta>> a_vista_opened_by_peer(Store& store, const protocol::IdentityAddress& peer,
                                                           std::string_view uid);
// The recipient's report without read receipts: only the reference goes.
[[nodiscard]] Result<bool> a_vista_drop_ref_by_uid(Store& store, const protocol::IdentityAddress& peer, std::string_view uid);
// The reference of a sent view-once message goes once it is sent.
[[nodiscard]] Result<bool> a_vista_drop_sent_ref(Store& store, std::int64_t riga);
[[nodiscard]] Result<bool> a_vista_drop_sent_group_ref(Store& store, std::string_view group_id, std::int64_t riga);
// The user's own copy of a group view-once message, with no views left.
[[nodiscard]] Result<bool> a_vista_own_group_copy(Store& store, std::string_view group_id, std::int64_t riga);
// The view-once reference of an outgoing view-once message; none for anything else.
[[nodiscard]] Result<std::optional<protocol::AttachmentRef>> message_attachment_by_id(Store& store, std::int64_t riga);
[[nodiscard]] Result<std::optional<protocol::AttachmentRef>> group_message_attachment_by_id(Store& store,
                                                                              std::string_view group_id,
                                                                              std::int64_t riga);

namespace detail {
// Appends the new openers in order, skipping empty and listed ones, until the list holds
// kMaxAperte; the number appended.
std::size_t a_vista_add_openers(std::vector<std::string>& aperte, std::span<const std::string> nuove);
}  // namespace detail

}  // namespace qv::store
