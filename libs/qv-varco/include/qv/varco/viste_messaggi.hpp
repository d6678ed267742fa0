/*
 * Carries messages, drafts, reactions and link previews from the stored records to the interface.
 * One-to-one and group messages share a single view, filled by message_view or group_message_view,
 * so one writer and one list reply serve both kinds of history. The command completes the view by
 * putting in the media ids once the media are registered, and this has to happen before the view
 * is written as JSON.
 */
#pragma once
// Messages and what hangs on them, as the interface reads them. Every member is written:
// an absent value as null, an empty list as [].

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qv/varco/guaio.hpp"

namespace qv::varco {

struct AllegatoView {
  std::string filename;
  std::string mime;
  std::uint64_t size = 0;
  std::optional<std::uint32_t> durata_ms;
  std::vector<std::uint8_t> onda;
  std::optional<std::string> media_id;
  bool da_solo = false;
  std::optional<std::string> allegato_id;
  bool solo_da_guardare = false;
  bool operator==(const AllegatoView&) const = default;
};

// The kind decides which of the optionals are filled, so a reader looks at kind first. da_me has
// three states: empty means that the question does not arise for this kind, not that the answer is
// no.
struct SistemaView {
  std::string kind;
  std::optional<std::string> da;
  std::optional<std::string> a;
  std::optional<bool> da_me;
  std::optional<std::uint32_t> prima;
  std::optional<std::uint32_t> adesso;
  bool operator==(const SistemaView&) const = default;
};

// For a group message this is already cut for display: a question of at most 300 characters and at
// most 12 answers of 120. A poll with 15 answers has 12 here, so the size of opzioni is not the
// number of answers in the poll.
struct SondaggioView {
  std::string domanda;
  std::vector<std::string> opzioni;
  bool multipla = false;
  bool operator==(const SondaggioView&) const = default;
};

struct AnteprimaView {
  std::string titolo;
  std::string descrizione;
  std::string dominio;
  std::optional<std::string> immagine;
  bool operator==(const AnteprimaView&) const = default;
};

// Equality goes down into the nested views, so a type added here needs its own comparison or this
// one is deleted.
struct MessageView {
  std::int64_t id = 0;
  std::string uid;
  std::string peer;
  std::optional<std::string> group_id;
  // A group row's sender as this device knows them; none for a chat's rows and for our own.
  std::optional<std::string> nome_mostrato;
  bool outgoing = false;
  std::string body;
  std::uint64_t at_ms = 0;
  std::string state;
  bool edited = false;
  bool deleted = false;
  bool forwarded = false;
  std::optional<std::string> reply_to;
  std::optional<std::uint64_t> expires_at;
  std::optional<AllegatoView> allegato;
  // The four speciale members mirror SpecialeView and are filled together. A coordinate of 0 is a
  // real place, on the equator or the prime meridian, so absence must stay an empty optional.
  std::optional<std::string> speciale;
  std::optional<std::string> speciale_testo;
  std::optional<std::int32_t> speciale_lat_e6;
  std::optional<std::int32_t> speciale_lon_e6;
  std::optional<SistemaView> sistema;
  std::optional<SondaggioView> sondaggio;
  std::optional<AnteprimaView> anteprima;
  bool operator==(const MessageView&) const = default;
};

struct ReactionItem {
  std::string message_uid;
  std::string chi;
  std::string emoji;
};

struct DraftItem {
  std::string kind;  // "peer" or "group"
  std::string id;
  std::string text;
  std::uint64_t at_ms = 0;
};

struct GroupLastView {
  std::uint64_t at_ms = 0;
  std::string anteprima;
  bool mia = false;
};

// Ids of the two kinds are kept apart because a bare number does not tell which history it belongs
// to.
struct ExpiredMessages {
  std::vector<std::int64_t> messages;
  std::vector<std::int64_t> group_messages;
};

// Says just whether there is an image, while AnteprimaView has a member for the image itself.
struct LinkPreviewCard {
  std::string biglietto;
  std::string titolo;
  std::string descrizione;
  std::string dominio;
  bool con_immagine = false;
};

json::Value message_view_json(const MessageView& view);
json::Value reaction_item_json(const ReactionItem& item);
json::Value draft_item_json(const DraftItem& item);
json::Value group_last_view_json(const GroupLastView& view);
json::Value expired_messages_json(const ExpiredMessages& view);
json::Value link_preview_card_json(const LinkPreviewCard& card);

json::Value reply_json_messages(Esito<std::vector<MessageView>> esito);
json::Value reply_json_reactions(Esito<std::vector<ReactionItem>> esito);
json::Value reply_json_drafts(Esito<std::vector<DraftItem>> esito);
json::Value reply_json_group_last(Esito<std::optional<GroupLastView>> esito);
json::Value reply_json_expired(Esito<ExpiredMessages> esito);
json::Value reply_json_link_preview(Esito<std::optional<LinkPreviewCard>> esito);

}  // namespace qv::varco
