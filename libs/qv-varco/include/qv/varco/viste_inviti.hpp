/*
 * Holds the results of giving out, listing, previewing and dictating invites, on their way from
 * the client's records to a reply. The conversions declared in inviti.hpp and persone.hpp fill
 * several of them, then a writer makes the JSON and a reply wraps it, or the error in its place.
 * Absence is carried by optionals, so a plain number at 0 does not say that its value is unknown.
 */
#pragma once
// Invites, links and dictated codes, as the interface reads them. Every member is written:
// an absent value as null, an empty list as [].

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qv/varco/guaio.hpp"

namespace qv::varco {

// Nothing ties lato to righe, so whoever fills this keeps them in agreement: a symbol 25 modules
// wide takes 25 strings of 25 characters.
struct Quadretto {
  std::uint32_t lato = 0;
  std::vector<std::string> righe;  // "1" dark, "0" light, one character per module
  bool operator==(const Quadretto&) const = default;
};

struct LinkWithQr {
  std::string link;
  Quadretto quadretto;
  bool chiave_dell_account = false;
};

struct InviteLinkItem {
  std::string digest;
  std::optional<std::string> titolo;
  std::uint64_t emesso_ms = 0;
  std::string specie;
  std::string stato;
  // Empty when nothing is known of who came in, as in the list made without asking the service; 0
  // says that nobody has.
  std::optional<std::uint32_t> entrati;
  std::optional<std::string> chiude;
  std::uint64_t fra = 0;
  std::string bottone;
  bool porta = false;
  std::vector<std::string> punti;
  bool operator==(const InviteLinkItem&) const = default;
};

struct LinkAttiva {
  std::optional<std::string> link;
  bool attiva = false;
};

struct InvitePreview {
  std::optional<std::string> nome;
  // Kept apart from nome because a reserved name belongs to the realm and must not be shown as a
  // person's.
  std::optional<std::string> nome_istituzionale;
  std::string impronta;
  std::uint64_t scade_ms = 0;
  bool operator==(const InvitePreview&) const = default;
};

struct InviteCheck {
  std::optional<std::string> nome;
  std::optional<std::string> chi;
  std::optional<std::string> nome_istituzionale;
  std::string codice;
  bool scaduto = false;
  bool gia_dentro = false;
  bool fra_le_richieste = false;
  std::string impronta;
};

struct GruppoDiCifreView {
  std::string cifre;
  std::string compitate;
};

struct CifreView {
  std::string cifre;
  std::string compitate;
  std::vector<GruppoDiCifreView> gruppi;
  std::uint64_t scade_ms = 0;
  std::uint32_t tentativi = 0;
};

json::Value link_with_qr_json(const LinkWithQr& view);
json::Value link_attiva_json(const LinkAttiva& view);
json::Value invite_link_item_json(const InviteLinkItem& item);
json::Value invite_preview_json(const InvitePreview& view);
json::Value invite_check_json(const InviteCheck& view);
json::Value cifre_view_json(const CifreView& view);

json::Value reply_json_link_with_qr(Esito<LinkWithQr> esito);
json::Value reply_json_invite_link(Esito<InviteLinkItem> esito);
json::Value reply_json_invite_links(Esito<std::vector<InviteLinkItem>> esito);
json::Value reply_json_link_attiva(Esito<LinkAttiva> esito);
json::Value reply_json_invite_preview(Esito<InvitePreview> esito);
json::Value reply_json_invite_check(Esito<InviteCheck> esito);
json::Value reply_json_cifre(Esito<CifreView> esito);
// The one-member answers: {"link"}, {"nome"} and {"peer"}.
json::Value reply_json_link(Esito<std::string> esito);
// The name may be absent although the joining succeeded, so an empty optional goes out as a null
// "nome", not as an error.
json::Value reply_json_joined_group(Esito<std::optional<std::string>> esito);
json::Value reply_json_peer(Esito<std::string> esito);

}  // namespace qv::varco
