#pragma once
// Blobs that may have to be deleted later: the queue of blobs that a removed, expired or
// rewritten message named and that nothing may name any more, the timed attachments whose
// server copy is still to be deleted, and a record of each stored timed message.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qv/protocol/messaggi/a_vista.hpp"
#include "qv/protocol/messaggi/allegato.hpp"
#include "qv/store/base/store.hpp"

namespace qv::store {

inline constexpr std::string_view kOrfaniDaGuardare = "orfani_da_guardare";
inline constexpr std::string_view kAllegatiATempoDaTogliere = "allegati_a_tempo_da_togliere";
inline constexpr std::string_view kAllegatoATempoPrefix = "allegato_a_tempo:";
// Beyond this the oldest ids are forgotten.
inline constexpr std::size_t kMaxOrfani = 10'000;

// Appends the ids not yet queued, oldest first.
[[nodiscard]] Result<void> orphan_queue_add(Store& store, std::span<const std::string> ids);
[[nodiscard]] Result<void> orphan_queue_remove(Store& store, std::span<const std::string> ids);
[[nodiscard]] Result<std::vector<std::string>> orphan_queue_read(Store& store);

[[nodiscard]] Result<std::vector<std::string>> timed_removals_read(Store& store);
// Removes every copy of the id.
[[nodiscard]] Result<void> timed_removal_done(Store& store, std::string_view id);
[[nodiscard]] Result<void> timed_removals_clear(Store& store);

// "allegato_a_tempo:" then 1 for a group message or 0 for a one-to-one message, ":" and the row id.
std::string allegato_a_tempo_key(bool gruppo, std::int64_t riga);
// Nothing is written for a message that is not timed or has already expired.
[[nodiscard]] Result<void> timed_attachment_put(Store& store, std::optional<std::string_view> group_id, std::int64_t riga,
                                  const std::optional<protocol::ATempo>& a_tempo,
                                  std::optional<std::string_view> blob, bool mio);

// The id of the message's attachment, else of its view-once reference.
std::optional<std::string> blob_id_of_refs(const std::optional<protocol::AttachmentRef>& attachment,
                                           const std::optional<protocol::AttachmentRef>& a_vista_rif);

}  // namespace qv::store
