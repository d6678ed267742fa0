#pragma once
// Which blobs stored messages name: one message's blobs, the candidates that any stored
// message still names, every message that names one blob, and the newest message that sent a
// blob to a counterpart. The clean-up of blobs and the direct-file layer rest on these answers.
// A view-once reference names its blob like any other reference, so that unopened view-once
// media is never taken for an orphan.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/messaggi/allegato.hpp"
#include "qv/protocol/messaggi/message_body.hpp"
#include "qv/protocol/messaggi/sealed_message.hpp"
#include "qv/store/base/store.hpp"

namespace qv::store {

// The reference a body carries: its own for an attachment, sticker or history body, the
// wrapped body's for a forwarded, agent or sync body, at any depth; none for the other kinds.
const protocol::AttachmentRef* attachment_ref_of_body(const protocol::MessageBody& body);

// Distinct ids in the order attachment, view-once reference, preview image, special body.
std::vector<std::string> attachment_ids_of_body(const std::optional<protocol::AttachmentRef>& attachment,
                                                const std::optional<protocol::AttachmentRef>& a_vista_rif,
                                                const std::optional<protocol::AnteprimaLink>& anteprima,
                                                const std::optional<protocol::MessageBody>& speciale);
std::vector<std::string> attachment_ids_of_refs(const protocol::SealedMessageAttachments& refs);
// Empty when the body does not open or parse.
std::vector<std::string> attachment_ids_of_sealed_body(const Key32& key, ByteView sealed);

// Whether an upload record of the blob exists.
[[nodiscard]] Result<bool> count_caricamento(Store& store, std::string_view id);
// The candidates that some stored one-to-one or group message still names. A body that opens
// but does not parse keeps every candidate whose id occurs in its text.
[[nodiscard]] Result<std::set<std::string>> attachment_refs_all(Store& store, const std::set<std::string>& candidates);

// Each reference of the sealed message whose id is `wanted`, in the order of
// attachment_ids_of_body; one entry without a reference when the message does not parse but
// holds the id in its text.
std::vector<std::optional<protocol::AttachmentRef>> attachment_refs_of_sealed(const Key32& key, ByteView sealed,
                                                                              std::string_view wanted);

struct RiferimentoTrovato {
  // None for a one-to-one message.
  std::optional<std::string> group;
  std::int64_t riga = 0;
  std::optional<protocol::AttachmentRef> ref;

  bool operator==(const RiferimentoTrovato&) const = default;
};

// One-to-one hits, then group hits; rows of erased conversations and groups are skipped.
[[nodiscard]] Result<std::vector<RiferimentoTrovato>> attachment_refs_scan(Store& store, std::string_view wanted);

// The newest outgoing message to the counterpart whose attachment is `wanted`, with its time
// (a negative time as 0); deleted messages do not count.
[[nodiscard]] Result<std::optional<std::pair<protocol::AttachmentRef, std::uint64_t>>> sent_attachment_to_peer(
    Store& store, const protocol::IdentityAddress& peer, std::string_view wanted);
[[nodiscard]] Result<std::optional<protocol::AttachmentRef>> sent_attachment_ref_to_peer(Store& store,
                                                                          const protocol::IdentityAddress& peer,
                                                                          std::string_view wanted);

}  // namespace qv::store
