#include "comandi/pagina_di_storia.hpp"

#include <map>
#include <set>
#include <string>

#include "comandi/corpo.hpp"
#include "media/maniglie.hpp"
#include "qv/client/facciata/gruppi.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/varco/messaggi.hpp"
#include "viste/cattura.hpp"
#include "viste/protezione.hpp"

namespace qv::desktop {
namespace {

MediaDelMessaggio media_of(const store::StoredMessage& r) {
  const auto& m = r.message;
  MediaDelMessaggio media{.id = r.id,
                          .scade_alle_ms = std::nullopt,
                          .outgoing = r.outgoing,
                          .deleted = m.deleted,
                          .allegato = m.attachment,
                          .immagine_anteprima = std::nullopt};
  if (r.expires_at) media.scade_alle_ms = static_cast<std::uint64_t>(std::max<std::int64_t>(*r.expires_at, 0));
  if (m.anteprima) media.immagine_anteprima = m.anteprima->immagine;
  return media;
}

MediaDelMessaggio media_of_group_row(const client::GroupMessageRow& r) {
  MediaDelMessaggio media{.id = r.row.id,
                          .scade_alle_ms = std::nullopt,
                          .outgoing = r.row.outgoing,
                          .deleted = r.record.deleted,
                          .allegato = r.record.attachment,
                          .immagine_anteprima = std::nullopt};
  if (r.row.expires_at) media.scade_alle_ms = static_cast<std::uint64_t>(std::max<std::int64_t>(*r.row.expires_at, 0));
  return media;
}

// A known chat is listed under this very text and is no request; an unreadable list knows none.
bool known_chat(qv::client::Client& motore, std::string_view peer) {
  auto elenco = chat_in_elenco(motore);
  if (!elenco) return false;
  return std::ranges::any_of(*elenco,
                             [&](const qv::client::ConversationSummary& c) { return c.peer == peer && !c.richiesta; });
}

// What a group's rows need of their senders. Who we trust to send media that load by
// themselves: the members whose address is one of our chats that is no request. Their names: a
// member's as the group list shows it; for one who is no longer in, a chat's whose username or
// placeholder is the row's label, nickname first, then the profile's name, then the username.
// Unreadable lists trust nobody and name nobody.
struct Mittenti {
  std::map<std::string, std::string, std::less<>> indirizzo_del_membro;
  std::set<std::string, std::less<>> contatti;
  std::map<std::string, std::string, std::less<>> nome;

  bool trusts(std::string_view label) const {
    const auto m = indirizzo_del_membro.find(label);
    return m != indirizzo_del_membro.end() && contatti.contains(m->second);
  }
  std::optional<std::string> name_of(std::string_view label) const {
    const auto n = nome.find(label);
    if (n == nome.end()) return std::nullopt;
    return n->second;
  }
};

std::optional<std::string> chat_name(const qv::client::ConversationSummary& c) {
  if (c.soprannome && !c.soprannome->empty()) return c.soprannome;
  if (c.nome_mostrato && !c.nome_mostrato->empty()) return c.nome_mostrato;
  if (!c.chiave_invio.empty() && !protocol::is_placeholder_username(c.chiave_invio)) return c.chiave_invio;
  return std::nullopt;
}

Mittenti group_senders(qv::client::Client& motore, std::string_view group_id) {
  Mittenti mittenti;
  if (auto gruppi = client::groups(motore)) {
    for (const auto& g : *gruppi) {
      if (g.id != group_id) continue;
      for (const auto& m : g.members) {
        mittenti.indirizzo_del_membro.emplace(m.label, protocol::address_to_text(m.address));
        if (m.display && !m.display->empty()) mittenti.nome.emplace(m.label, *m.display);
      }
      break;
    }
  }
  if (auto chat = chat_in_elenco(motore)) {
    for (const auto& c : *chat) {
      if (!c.richiesta) mittenti.contatti.insert(c.peer);
      auto nome = chat_name(c);
      if (!nome) continue;
      // A member still in the group keeps the name the list gives it.
      if (!c.chiave_invio.empty()) mittenti.nome.emplace(c.chiave_invio, *nome);
      if (auto indirizzo = protocol::parse_address(c.peer)) {
        mittenti.nome.emplace(protocol::placeholder_username_for_address(*indirizzo), *nome);
      }
    }
  }
  return mittenti;
}

// The window is switched through the guard only while the rows' media are registered.
template <class Costruisci>
void under_capture_guard(const VetrinaDellaStoria& vetrina, Costruisci&& costruisci) {
  auto* finestre = vetrina.finestre;
  vetrina.protezione.show_page_media([finestre](bool on) { return switch_main_window_capture(finestre, on); },
                                     std::forward<Costruisci>(costruisci));
}

}  // namespace

bool expired_row(std::optional<std::int64_t> expires_at, std::uint64_t now_ms) {
  return expires_at && (*expires_at <= 0 || static_cast<std::uint64_t>(*expires_at) <= now_ms);
}

bool loads_by_itself(const varco::AllegatoView& vista, const std::optional<protocol::AttachmentRef>& allegato,
                     bool fidato) {
  return vista.media_id && allegato && fidato && allegato->size <= kAnteprimaMassima;
}

std::vector<varco::MessageView> chat_rows_shown(qv::client::Client& motore, const VetrinaDellaStoria& vetrina,
                                                std::string_view peer, std::vector<store::StoredMessage> righe) {
  std::erase_if(righe, [&](const store::StoredMessage& r) { return expired_row(r.expires_at, vetrina.adesso_ms); });
  const bool nota = known_chat(motore, peer);
  for (const auto& riga : righe) (void)register_protected_of_message(vetrina.registro, peer, media_of(riga));
  std::vector<varco::MessageView> viste;
  viste.reserve(righe.size());
  under_capture_guard(vetrina, [&] {
    for (const auto& riga : righe) {
      auto vista = varco::message_view(riga);
      const auto media = media_of(riga);
      if (vista.allegato) {
        auto& allegato = *vista.allegato;
        allegato.media_id = media_id_of_message(vetrina.registro, peer, media);
        allegato.allegato_id = file_handle_of_message(vetrina.registro, peer, media);
        allegato.da_solo = loads_by_itself(allegato, media.allegato, nota || media.outgoing);
      }
      if (vista.anteprima) vista.anteprima->immagine = media_id_of_link_preview(vetrina.registro, peer, media, nota);
      viste.push_back(std::move(vista));
    }
  });
  return viste;
}

std::vector<varco::MessageView> group_rows_shown(qv::client::Client& motore, const VetrinaDellaStoria& vetrina,
                                                 std::string_view group_id, std::vector<client::GroupMessageRow> righe) {
  std::erase_if(righe, [&](const client::GroupMessageRow& r) { return expired_row(r.row.expires_at, vetrina.adesso_ms); });
  const auto mittenti = group_senders(motore, group_id);
  for (const auto& riga : righe) {
    (void)register_protected_of_group_message(vetrina.registro, group_id, media_of_group_row(riga));
  }
  std::vector<varco::MessageView> viste;
  viste.reserve(righe.size());
  under_capture_guard(vetrina, [&] {
    for (const auto& riga : righe) {
      auto vista = varco::group_message_view(riga.row, riga.record);
      if (vista.allegato) {
        const auto media = media_of_group_row(riga);
        auto& allegato = *vista.allegato;
        allegato.media_id = media_id_of_group_message(vetrina.registro, group_id, media);
        allegato.allegato_id = file_handle_of_group_message(vetrina.registro, group_id, media);
        allegato.da_solo =
            loads_by_itself(allegato, media.allegato, media.outgoing || mittenti.trusts(riga.record.sender));
      }
      if (!riga.row.outgoing) vista.nome_mostrato = mittenti.name_of(riga.record.sender);
      viste.push_back(std::move(vista));
    }
  });
  return viste;
}

}  // namespace qv::desktop
