#include "comandi/pagina_di_storia.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "lib/nomi.hpp"
#include "media/maniglie.hpp"
#include "qv/client/facciata/conversazioni.hpp"
#include "qv/client/facciata/gruppi.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/regole/testo/testo_visibile.hpp"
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
bool known_chat(qv::client::Client& client, std::string_view peer) {
  auto chat = client::conversation(client, peer);
  return chat && *chat && !(*chat)->richiesta;
}

// What a group's rows need of their senders, for the labels they carry. Who we trust to send
// media that load by themselves: the members whose address is one of our listed chats that is
// no request. Their names: a member's as the group record shows it; for one who has no name
// there, or is no longer in, the first listed chat whose username or placeholder is the label,
// nickname first, then the profile's name, then the username. What does not read trusts nobody
// and names nobody.
struct Mittenti {
  std::set<std::string, std::less<>> fidati;
  std::map<std::string, std::string, std::less<>> nome;

  bool trusts(std::string_view label) const { return fidati.contains(label); }
  std::optional<std::string> name_of(std::string_view label) const {
    const auto n = nome.find(label);
    if (n == nome.end()) return std::nullopt;
    return n->second;
  }
};

std::optional<std::string> chat_name(const qv::client::ConversationSummary& c) {
  if (auto nome = chosen_name(c); !nome.empty()) return nome;
  if (!c.chiave_invio.empty() && !protocol::is_placeholder_username(c.chiave_invio)) return c.chiave_invio;
  return std::nullopt;
}

std::optional<std::string> name_from_chats(qv::client::Client& client, std::string_view label,
                                           const protocol::MemberRef* membro) {
  auto chat = client::conversations_labelled(client, label, membro ? &membro->address : nullptr);
  if (!chat) return std::nullopt;
  for (const auto& c : *chat) {
    if (auto nome = chat_name(c)) return nome;
  }
  return std::nullopt;
}

Mittenti group_senders(qv::client::Client& client, std::string_view group_id,
                       const std::set<std::string, std::less<>>& etichette) {
  Mittenti mittenti;
  std::optional<protocol::GroupInfo> gruppo;
  if (auto letto = client::group(client, group_id)) gruppo = std::move(*letto);
  for (const auto& label : etichette) {
    const protocol::MemberRef* membro = nullptr;
    if (gruppo) {
      auto m = std::ranges::find(gruppo->members, label, &protocol::MemberRef::label);
      if (m != gruppo->members.end()) membro = &*m;
    }
    if (membro) {
      auto chat = client::conversation(client, protocol::address_to_text(membro->address));
      if (chat && *chat && !(*chat)->richiesta) mittenti.fidati.insert(label);
    }
    // A member is one entry a device; the first that carries a name gives it.
    std::optional<std::string> nome;
    if (gruppo) {
      for (const auto& m : gruppo->members) {
        if (m.label == label && m.display) {
          nome = regole::shown_kept_name(*m.display);
          if (nome) break;
        }
      }
    }
    if (!nome) nome = name_from_chats(client, label, membro);
    if (nome) mittenti.nome.emplace(label, std::move(*nome));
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

std::vector<varco::MessageView> history_page_views(qv::client::Client& client, const VetrinaDellaStoria& vetrina,
                                                   std::string_view peer, std::vector<store::StoredMessage> righe) {
  std::erase_if(righe, [&](const store::StoredMessage& r) { return expired_row(r.expires_at, vetrina.adesso_ms); });
  // Asked only for a row whose media could load by themselves: a chat's whole summary is no
  // small read, and a burst of text rows needs none.
  const bool nota = std::ranges::any_of(righe, [](const store::StoredMessage& r) {
                      return r.message.attachment || r.message.anteprima;
                    }) && known_chat(client, peer);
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

std::vector<varco::MessageView> group_history_page_views(qv::client::Client& client, const VetrinaDellaStoria& vetrina,
                                                         std::string_view group_id, std::vector<client::GroupMessageRow> righe) {
  std::erase_if(righe, [&](const client::GroupMessageRow& r) { return expired_row(r.row.expires_at, vetrina.adesso_ms); });
  std::set<std::string, std::less<>> etichette;
  for (const auto& riga : righe) {
    if (!riga.row.outgoing) etichette.insert(riga.record.sender);
  }
  const auto mittenti = group_senders(client, group_id, etichette);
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
