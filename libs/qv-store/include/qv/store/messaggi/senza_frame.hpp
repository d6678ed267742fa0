#pragma once
// Outgoing rows of which no copy has left the device yet (marked in senza_frame), the guarded
// state moves of outgoing rows, and the recovery of sends interrupted by a stop.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qv/protocol/comune/address.hpp"
#include "qv/store/base/store.hpp"

namespace qv::store {

inline constexpr std::string_view kInCoda = "in_coda";
inline constexpr std::string_view kInInvio = "in_invio";
inline constexpr std::string_view kInviato = "inviato";
inline constexpr std::string_view kNonInviato = "non_inviato";

// A row of `messages` (no group) or of `group_messages`.
struct OutgoingRowRef {
  std::optional<std::string> group_id;
  std::int64_t riga = 0;

  int gruppo() const { return group_id ? 1 : 0; }
  bool operator==(const OutgoingRowRef&) const = default;
};

// One guarded move of an outgoing row: it happens only from the listed states and, where
// asked, only while no copy of the row has gone out.
struct MossaUscente {
  enum class Segno : std::uint8_t { Invariato, Aggiungi, Togli };

  std::string_view nome;
  bool solo_senza_copia;
  std::span<const std::string_view> da;
  std::string_view a;
  // What happens to the mark once the row has moved.
  Segno segno;
};

std::span<const MossaUscente> mosse_uscenti();
// True when the row moved.
[[nodiscard]] Result<bool> row_move(Store& store, const OutgoingRowRef& ref, const MossaUscente& mossa);

[[nodiscard]] Result<void> senza_frame_add(Store& store, int gruppo, std::int64_t riga);
[[nodiscard]] Result<bool> senza_frame_has(Store& store, int gruppo, std::int64_t riga);
// For a group row also drops its chi_c_era: record.
[[nodiscard]] Result<void> senza_frame_remove(Store& store, int gruppo, std::int64_t riga);

[[nodiscard]] Result<void> row_mark_sending(Store& store, int gruppo, std::int64_t riga);
[[nodiscard]] Result<bool> row_requeue(Store& store, int gruppo, std::int64_t riga);
[[nodiscard]] Result<void> queued_row_mark_unsent(Store& store, const OutgoingRowRef& ref);
[[nodiscard]] Result<bool> row_queued_without_copy(Store& store, const OutgoingRowRef& ref);

// Marked queued rows of both tables, oldest first, then lowest id.
[[nodiscard]] Result<std::vector<OutgoingRowRef>> senza_frame_queued_rows(Store& store);
[[nodiscard]] Result<std::vector<std::int64_t>> senza_frame_earlier_queued(Store& store, std::int64_t riga);
[[nodiscard]] Result<std::vector<std::int64_t>> senza_frame_group_queued(Store& store, std::string_view group_id);
[[nodiscard]] Result<bool> senza_frame_peer_has_queued(Store& store, const protocol::IdentityAddress& peer);
// "g:" + group id, or "p:" + the row's peer_idx; none for a missing one-to-one row.
[[nodiscard]] Result<std::optional<std::string>> row_conversation_tag(Store& store, const OutgoingRowRef& ref);

// `in_outbox` answers whether a copy of the message with that uid already waits in the outbox.
// Returns how many rows went back to "in_coda".
[[nodiscard]] Result<std::int64_t> recover_interrupted_sends(Store& store, const std::function<bool(std::string_view)>& in_outbox);

[[nodiscard]] Result<void> ricorda_chi_c_era(Store& store, std::int64_t riga, std::span<const std::string> membri);
[[nodiscard]] Result<std::optional<std::vector<std::string>>> chi_c_era_get(Store& store, std::int64_t riga);
// True when the row exists and is outgoing.
[[nodiscard]] Result<bool> group_message_set_perche_non_partito(Store& store, std::string_view group_id, std::int64_t riga,
                                                 const std::optional<std::string>& perche);

}  // namespace qv::store
