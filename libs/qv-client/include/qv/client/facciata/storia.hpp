#pragma once
// Reading history for the interface: pages of a conversation, its read mark, the
// counterpart's read receipts, text search in one conversation, one group or everywhere, the
// last message of a group, the votes of a group poll, and the reactions of a conversation or a
// group.
//
// Locked and hidden content: `messages_before`, `search_peer` and `search_messages` return the
// rows of hidden and locked conversations as they are (only a severed counterpart gives
// nothing), so the caller applies the discretion rules itself, where a chat unlocked a moment
// ago may show. `search_group` does not look at discretion at all.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/protocol/messaggi/sealed_group_message.hpp"
#include "qv/store/gruppi/messaggi_di_gruppo.hpp"
#include "qv/store/messaggi/righe.hpp"

namespace qv::client {

class Client;

inline constexpr std::uint64_t kMaxRisultatiNellaConversazione = 1'000;
inline constexpr std::uint64_t kMaxRisultatiOvunque = 200;
// Reactions on older messages are not listed.
inline constexpr std::uint64_t kRigheConReazioni = 5'000;

struct UltimoDelGruppo {
  std::string anteprima;
  std::uint64_t at_ms = 0;
  bool mia = false;
  bool operator==(const UltimoDelGruppo&) const = default;
};

struct VotoDelSondaggio {
  std::string voter;
  Bytes choices;
  bool operator==(const VotoDelSondaggio&) const = default;
};

struct ReactionItem {
  std::string msg_uid;
  std::string who;
  std::string emoji;
  bool operator==(const ReactionItem&) const = default;
};

// `peer` is compared byte for byte with each contact's canonical address text; oldest first.
// Hidden and locked conversations keep their call rows here. `contatto_sconosciuto` without
// such a contact.
[[nodiscard]] std::expected<std::vector<store::StoredMessage>, ClientError> messages_before(Client& client, std::string_view peer,
                                                                              std::optional<store::PageCursor> cursor,
                                                                              std::uint64_t limit);
// One row as `messages_before` shows it, whatever its conversation; none when no page shows it.
[[nodiscard]] std::expected<std::optional<store::StoredMessage>, ClientError> message_row(Client& client, std::int64_t riga);
// The read mark only grows; the manual unread mark goes, stamped with `fino_a_ms`.
[[nodiscard]] std::expected<void, ClientError> mark_read(Client& client, std::string_view peer, std::uint64_t fino_a_ms);
// Empty while we send no read receipts to this conversation ourselves.
[[nodiscard]] std::expected<std::vector<std::string>, ClientError> peer_read_marks(Client& client, std::string_view peer);
// Newest first, at most 1,000; returns locked and hidden content.
[[nodiscard]] std::expected<std::vector<store::StoredMessage>, ClientError> search_peer(Client& client, std::string_view peer,
                                                                          std::string_view query);
// Newest first, at most 1,000; a group without a key gives nothing.
[[nodiscard]] std::expected<std::vector<store::GroupMessageRecord<protocol::SealedGroupMessage>>, ClientError> search_group(
    Client& client, std::string_view group_id, std::string_view query);
// Newest first over one-to-one and group rows: the first 200 matches, from which severed
// counterparts are then dropped.
[[nodiscard]] std::expected<std::vector<store::StoredMessage>, ClientError> search_messages(Client& client, std::string_view query);

// None for a group without messages.
[[nodiscard]] std::expected<std::optional<UltimoDelGruppo>, ClientError> group_last(Client& client, std::string_view group_id);
// Oldest first; a group without a key gives nothing.
[[nodiscard]] std::expected<std::vector<VotoDelSondaggio>, ClientError> poll_votes(Client& client, std::string_view group_id,
                                                                     std::string_view message_uid);
// Message by message, oldest first, each message's reactions oldest first.
[[nodiscard]] std::expected<std::vector<ReactionItem>, ClientError> group_reaction_list(Client& client, std::string_view group_id);
[[nodiscard]] std::expected<std::vector<ReactionItem>, ClientError> peer_reaction_list(Client& client, std::string_view peer);

}  // namespace qv::client
