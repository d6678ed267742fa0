/*
 * Plain records for a command to fill, with functions that turn them into JSON. A reply takes an
 * Esito: a record in it goes out under "ok", a Guaio becomes the error object. The records check
 * nothing, so whoever fills them answers for their values. Display names are cleaned afterwards
 * through the key they stand under, so a key renamed in a writer can take a name out of that
 * cleaning.
 */
#pragma once
// Groups as the interface reads them: list entries with their members, poll votes, waiting
// rooms and their reminders. Every member is written (null, []).

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qv/varco/guaio.hpp"

namespace qv::varco {

// The defaulted comparison of GroupListItem rests on this one. It compares membri in order, so the
// same members listed differently make two unequal entries.
struct MembroView {
  std::string label;
  std::optional<std::string> nome_mostrato;
  std::optional<std::string> impronta;
  bool archivio = false;
  bool io = false;
  bool rimuovi = false;
  bool da_rimettere = false;
  // Starts at 1, unlike the other counts here: a member whose devices were not counted reads as
  // having one.
  std::uint32_t dispositivi = 1;
  bool operator==(const MembroView&) const = default;
};

struct GroupListItem {
  std::string id;
  std::optional<std::string> name;
  std::optional<std::string> nome_intero;
  std::uint32_t persone = 0;
  std::vector<MembroView> membri;
  bool pinned = false;
  std::optional<std::uint64_t> muted_until_ms;
  bool archived = false;
  bool manual_unread = false;
  bool io_amministro = false;
  bool sfrattato = false;
  bool richiesta = false;
  bool ha_immagine = false;
  std::optional<std::string> mia_etichetta;
  std::optional<std::string> chi_invita;
  bool niente_schermate = false;
  bool con_amministratori = false;
  bool aggiungono_solo_amministratori = false;
  bool spostato = false;
  bool link_ritirato = false;
  bool operator==(const GroupListItem&) const = default;
};

struct VoteItem {
  std::string chi;
  std::vector<std::uint8_t> scelte;
};

struct SalaView {
  // Empty when no number was declared, which is not the same as 0; siamo has no such state.
  std::optional<std::uint32_t> dichiarati;
  std::vector<std::string> arrivati;
  std::uint32_t siamo = 0;
  bool aperta = false;
};

struct PromemoriaSalaItem {
  std::string group_id;
  std::optional<std::string> nome;
  std::uint64_t giorno = 0;
};

json::Value group_list_item_json(const GroupListItem& item);
json::Value vote_item_json(const VoteItem& item);
json::Value sala_view_json(const SalaView& view);
json::Value promemoria_sala_item_json(const PromemoriaSalaItem& item);

json::Value reply_json_group_item(Esito<GroupListItem> esito);
json::Value reply_json_group_list(Esito<std::vector<GroupListItem>> esito);
json::Value reply_json_poll_votes(Esito<std::vector<VoteItem>> esito);
// An empty optional is still a success, with no room to show; it must not be turned into a Guaio.
json::Value reply_json_sala_d_attesa(Esito<std::optional<SalaView>> esito);
json::Value reply_json_sala_reminders(Esito<std::vector<PromemoriaSalaItem>> esito);
// Doors withdrawn and pending requests removed, as a list of two.
json::Value reply_json_u32_pair(Esito<std::pair<std::uint32_t, std::uint32_t>> esito);

}  // namespace qv::varco
