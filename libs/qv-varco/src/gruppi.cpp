/*
 * Turns a protocol group record into the rows, persons and list item that the views show.
 * Group_persons is the base: it makes one row per member and lets the shared rules gather those
 * rows into persons, who point back to members by index. The removal and put-back lookups find a
 * person by label on that result and answer with members or labels, or with a refusal. Group_view
 * adds counts, flags and one entry per distinct label, and group_by_id picks a record out of a
 * listing that may itself have failed.
 */
#include "qv/varco/gruppi.hpp"

#include <algorithm>
#include <limits>
#include <set>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"
#include "qv/regole/persone/uscita_gruppo.hpp"
#include "qv/regole/testo/testo_visibile.hpp"

namespace qv::varco {

namespace {

// A size above the 32-bit maximum stays at that maximum instead of wrapping: 4294967296 gives
// 4294967295, where a plain cast would give 0.
std::uint32_t capped(std::size_t n) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

std::optional<std::size_t> my_leaf(const protocol::GroupInfo& g) {
  if (g.mia_foglia && *g.mia_foglia < g.members.size()) return static_cast<std::size_t>(*g.mia_foglia);
  return std::nullopt;
}

client::ClientError group_refusal(std::string frase) { return client::errore<client::Codice::gruppo>(std::move(frase)); }

constexpr std::string_view kNessunaPersona = "nel gruppo non c'e' questa persona";

// The first person, in order, one of whose members carries the label.
const regole::GroupPerson* person_of_label(const protocol::GroupInfo& g, const std::vector<regole::GroupPerson>& persone,
                                           std::string_view label) {
  for (const auto& p : persone) {
    if (std::any_of(p.rows.begin(), p.rows.end(), [&](std::size_t i) { return g.members[i].label == label; })) return &p;
  }
  return nullptr;
}

}  // namespace

// Row i must describe g.members[i]. The persons' rows are indexes into this list, and the callers
// use them on g.members, so no member may be skipped or moved here.
PersoneDelGruppo group_persons(const protocol::GroupInfo& g) {
  PersoneDelGruppo out;
  for (const auto& m : g.members) {
    out.righe.push_back({m.device.text(), m.label, m.address.aci.text(), m.role == protocol::MemberRole::Archive});
  }
  const auto mia = my_leaf(g);
  out.persone = regole::group_people(out.righe, mia, regole::my_group_address(out.righe, mia), g.io_amministro);
  return out;
}

std::expected<std::vector<protocol::MemberRef>, client::ClientError> person_to_remove(const protocol::GroupInfo& g,
                                                                                     std::string_view label) {
  // Kept in a local because p points into it; searching the temporary directly would leave p
  // dangling.
  const auto persone = group_persons(g).persone;
  const auto* p = person_of_label(g, persone, label);
  if (!p) return std::unexpected(group_refusal(std::string(kNessunaPersona)));
  if (!p->removable) return std::unexpected(group_refusal("questa persona non si toglie da qui"));
  std::vector<protocol::MemberRef> out;
  // One reference per row, so a person present with three members yields three references and none
  // of them stays behind.
  for (const auto i : p->rows) out.push_back(g.members[i]);
  return out;
}

std::expected<std::vector<std::string>, client::ClientError> labels_to_put_back(const protocol::GroupInfo& g,
                                                                                std::string_view label) {
  const auto persone = group_persons(g).persone;
  const auto* p = person_of_label(g, persone, label);
  if (!p) return std::unexpected(group_refusal(std::string(kNessunaPersona)));
  const auto& attese = p->labels_to_put_back;
  // It isn't enough that the label belongs to the person: it must itself be among those waiting to
  // be put back.
  if (std::find(attese.begin(), attese.end(), label) == attese.end()) {
    return std::unexpected(group_refusal("di questa persona non c'e' niente da rimettere dentro"));
  }
  // The label asked for goes first and the others keep their order. Asking for "b" with "a", "b",
  // "c" waiting gives "b", "a", "c", and "b" isn't repeated.
  std::vector<std::string> out{std::string(label)};
  for (const auto& l : attese) {
    if (l != label) out.push_back(l);
  }
  return out;
}

// Accepts 1 to 128 hex digits in either case. Group_by_id then compares the text exactly, so "AB"
// is well formed but doesn't find a group stored as "ab".
bool is_group_id_text(std::string_view id) {
  return !id.empty() && id.size() <= 128 && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

GroupListItem group_view(const protocol::GroupInfo& g) {
  GroupListItem item;
  item.id = g.id;
  item.name = regole::clean_visible_text(g.name);
  item.nome_intero = regole::clean_visible_text_opt(g.name);

  const auto [righe, persone] = group_persons(g);
  // Counts distinct pairs of archive flag and account. Two ordinary rows and one archive row of
  // the same account give 2: the ordinary rows merge, the archive one stays apart.
  std::set<std::pair<bool, std::string>> etichette_persone;
  for (const auto& r : righe) etichette_persone.emplace(r.archive, r.account);
  item.persone = capped(etichette_persone.size());
  const auto mia = my_leaf(g);

  for (std::size_t i = 0; i < g.members.size(); ++i) {
    const auto& m = g.members[i];
    auto nome = m.display ? regole::shown_kept_name(*m.display) : std::nullopt;
    // Members that share a label become one entry, placed where the first of them stands. Later
    // ones can only supply a shown name that is still missing.
    auto gia = std::find_if(item.membri.begin(), item.membri.end(), [&](const MembroView& v) { return v.label == m.label; });
    if (gia != item.membri.end()) {
      if (!gia->nome_mostrato) gia->nome_mostrato = std::move(nome);
      continue;
    }
    MembroView v;
    v.label = m.label;
    v.nome_mostrato = std::move(nome);
    v.impronta = regole::placeholder_tag_of_username(m.label);
    v.archivio = righe[i].archive;
    // The person is sought by row index, not by label, so the flags come from whoever holds this
    // very member. When no person holds it, those fields keep their defaults.
    auto persona = std::find_if(persone.begin(), persone.end(), [&](const regole::GroupPerson& p) {
      return std::find(p.rows.begin(), p.rows.end(), i) != p.rows.end();
    });
    if (persona != persone.end()) {
      v.io = persona->is_me;
      v.rimuovi = persona->removable;
      // Counts the person's rows under every label, not just the rows that carry this one.
      v.dispositivi = capped(persona->rows.size());
      v.da_rimettere = std::find(persona->labels_to_put_back.begin(), persona->labels_to_put_back.end(), m.label) !=
                       persona->labels_to_put_back.end();
    }
    item.membri.push_back(std::move(v));
  }

  item.pinned = g.pinned;
  item.muted_until_ms = g.muted_until_ms;
  item.archived = g.archived;
  item.manual_unread = g.manual_unread;
  item.io_amministro = g.io_amministro;
  item.sfrattato = g.sfrattato;
  item.richiesta = g.richiesta_da.has_value();
  item.ha_immagine = g.image.has_value();
  if (mia) {
    const auto& m = g.members[*mia];
    // Being in the group as an archive, or with an empty label, leaves mia_etichetta unset.
    if (m.role != protocol::MemberRole::Archive && !m.label.empty()) item.mia_etichetta = m.label;
  }
  // The inviter is stored as address text, so each member's address is put in that form to
  // compare. With no match chi_invita stays unset, though richiesta is still true.
  if (g.richiesta_da) {
    for (const auto& m : g.members) {
      if (protocol::address_to_text(m.address) == *g.richiesta_da) {
        item.chi_invita = m.label;
        break;
      }
    }
  }
  item.niente_schermate = g.niente_schermate;
  item.con_amministratori = g.con_amministratori;
  item.aggiungono_solo_amministratori = g.aggiungono_solo_amministratori;
  item.spostato = g.spostamento.has_value();
  item.link_ritirato = g.link_ritirato_ms.has_value();
  return item;
}

std::expected<protocol::GroupInfo, Guaio> group_by_id(
    const std::expected<std::vector<protocol::GroupInfo>, client::ClientError>& elencati, std::string_view id) {
  // The id's form is checked before the listing's outcome, so a malformed id is reported as such
  // even when the listing failed.
  if (!is_group_id_text(id)) return std::unexpected(guaio_from_text(std::string(kIdGruppoNonValido)));
  if (!elencati) return std::unexpected(guaio_from_client_error(elencati.error()));
  for (const auto& g : *elencati) {
    if (g.id == id) return g;
  }
  return std::unexpected(guaio_from_client_error(client::errore<client::Codice::gruppo_sconosciuto>()));
}

}  // namespace qv::varco
