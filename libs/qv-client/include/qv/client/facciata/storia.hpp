#pragma once
// Reading one-to-one history for the interface: pages of a conversation, its read mark, the
// counterpart's read receipts, and text search in one conversation or everywhere.
//
// Locked and hidden content: `messages_before` and `search_peer` return the rows of hidden and
// locked conversations as they are (only a severed counterpart gives nothing), so the caller
// must apply the discretion rules itself. `search_messages` leaves them out. `search_group`
// does not look at discretion at all.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/messaggi/sealed_group_message.hpp"
#include "qv/store/gruppi/messaggi_di_gruppo.hpp"
#include "qv/store/messaggi/righe.hpp"

namespace qv::client {

class Client;

inline constexpr std::uint64_t kMaxRisultatiNellaConversazione = 1'000;
inline constexpr std::uint64_t kMaxRisultatiOvunque = 200;

// `peer` is compared byte for byte with each contact's canonical address text; oldest first.
// Hidden and locked conversations keep their call rows here. `contatto_sconosciuto` without
// such a contact.
std::expected<std::vector<store::StoredMessage>, ClientError> messages_before(Client& client, std::string_view peer,
                                                                              std::optional<store::PageCursor> cursor,
                                                                              std::uint64_t limit);
// The read mark only grows; the manual unread mark goes, stamped with `fino_a_ms`.
std::expected<void, ClientError> mark_read(Client& client, std::string_view peer, std::uint64_t fino_a_ms);
// Empty while we send no read receipts to this conversation ourselves.
std::expected<std::vector<std::string>, ClientError> peer_read_marks(Client& client, std::string_view peer);
// Newest first, at most 1,000; returns locked and hidden content.
std::expected<std::vector<store::StoredMessage>, ClientError> search_peer(Client& client, std::string_view peer,
                                                                          std::string_view query);
// Newest first, at most 1,000; a group without a key gives nothing.
std::expected<std::vector<store::GroupMessageRecord<protocol::SealedGroupMessage>>, ClientError> search_group(
    Client& client, std::string_view group_id, std::string_view query);
// Newest first over one-to-one and group rows: the first 200 matches, from which severed
// counterparts and hidden or locked conversations are then dropped.
std::expected<std::vector<store::StoredMessage>, ClientError> search_messages(Client& client, std::string_view query);

}  // namespace qv::client
