#pragma once
// The list of one-to-one conversations the interface shows, one summary per contact that may
// be shown, pinned first, then the most recent. Hidden conversations never appear; a locked
// one appears without any preview of its content.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/chiamate/fine_chiamata.hpp"
#include "qv/protocol/messaggi/a_vista.hpp"
#include "qv/protocol/messaggi/contact.hpp"
#include "qv/protocol/registri/discrezione.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {

class Client;
struct Engine;

// In the order in which the interface receives the members.
struct ConversationSummary {
  std::string peer{};
  std::string chiave_invio{};
  std::optional<std::string> nome_mostrato{};
  // `nome_mostrato` is the name the contact announced, cut short.
  bool nome_tagliato = false;
  std::optional<std::string> soprannome{};
  std::string impronta{};
  std::optional<std::string> nome_precedente{};
  std::optional<std::uint64_t> nome_cambiato_at_ms{};
  std::uint64_t cambi_nome_recenti = 0;
  bool verified = false;
  std::optional<std::string> anteprima{};
  bool anteprima_mia = false;
  std::optional<std::string> anteprima_allegato{};
  std::optional<std::uint32_t> anteprima_vocale_ms{};
  std::optional<protocol::AVista> anteprima_a_vista{};
  std::optional<protocol::ATempo> anteprima_a_tempo{};
  std::optional<std::uint64_t> ultimo_ms{};
  std::uint64_t non_letti = 0;
  bool pinned = false;
  std::optional<std::uint64_t> muted_until_ms{};
  bool archived = false;
  bool manual_unread = false;
  std::optional<std::uint64_t> identity_changed_at_ms{};
  bool blocked = false;
  std::optional<std::uint64_t> pausa_fino_ms{};
  std::optional<std::uint64_t> sua_pausa_fino_ms{};
  bool gli_ho_scritto = false;
  bool richiesta = false;
  std::optional<protocol::FineChiamataLocale> anteprima_chiamata{};
  bool chat_bloccata = false;
  bool nascosta = false;
  bool foto = false;
  std::uint64_t foto_versione = 0;
  bool mostra_cerchio = false;
  std::optional<std::uint64_t> foto_cambiata_at_ms{};

  bool operator==(const ConversationSummary&) const = default;
};

// With the store mutex held: one conversation's summary. A hidden or locked chat comes
// discreet: no preview, no photo, shown as locked.
[[nodiscard]] std::expected<ConversationSummary, ClientError> conversation_item(store::Store& store,
                                                                     const protocol::Contact& contact,
                                                                     bool hidden, bool locked, std::uint64_t now_ms);
// The display order; equal summaries keep their order.
void sort_for_display(std::vector<ConversationSummary>& summaries);

// Store-only: every read happens under one hold of the store mutex.
[[nodiscard]] std::expected<std::vector<ConversationSummary>, ClientError> conversations(Client& client);
// Lookups of single rows of that list, for a caller who needs a few chats, not all of them.
// The chat listed under exactly this peer text, as the list shows it; none when the list
// leaves it out.
[[nodiscard]] std::expected<std::optional<ConversationSummary>, ClientError> conversation(Client& client,
                                                                                        std::string_view peer);
// The chat with exactly this peer text, hidden or not, discreet when hidden: a call from a hidden
// chat still rings, under the program's name. None for a contact no list may show.
[[nodiscard]] std::expected<std::optional<ConversationSummary>, ClientError> conversation_even_hidden(
    Client& client, std::string_view peer);
// The listed chats whose username is this, and, for a placeholder text, the listed chat of
// the address it stands for; in the list's order. Only the placeholder's owner is looked for
// among all contacts, and only when `owner` does not name it.
[[nodiscard]] std::expected<std::vector<ConversationSummary>, ClientError> conversations_labelled(
    Client& client, std::string_view label, const protocol::IdentityAddress* owner);
// The conversation-list items of the hidden chats the search names, in contact order.
[[nodiscard]] std::expected<std::vector<ConversationSummary>, ClientError> reveal_hidden_chats(Engine& engine,
                                                                                std::string_view search);
[[nodiscard]] std::expected<std::vector<ConversationSummary>, ClientError> reveal_hidden_chats(Client& client,
                                                                                std::string_view search);

}  // namespace qv::client
