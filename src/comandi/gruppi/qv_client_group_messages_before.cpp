#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "comandi/corpo.hpp"
#include "comandi/guardie_di_gruppo.hpp"
#include "comandi/pagina_di_storia.hpp"
#include "comandi/tabella.hpp"
#include "media/maniglie.hpp"
#include "nucleo/gruppi_in_richiesta.hpp"
#include "qv/client/facciata/gruppi.hpp"
#include "qv/client/facciata/messaggi_di_gruppo.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/varco/messaggi.hpp"
#include "qv/varco/viste_messaggi.hpp"
#include "viste/cattura.hpp"
#include "viste/protezione.hpp"

namespace qv::desktop {
namespace {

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

// Who we trust to send media that load by themselves: the members whose address is one of our
// chats that is no request. Unreadable lists trust nobody.
struct Fidati {
  std::map<std::string, std::string, std::less<>> indirizzo_del_membro;
  std::set<std::string, std::less<>> contatti;

  bool trusts(std::string_view label) const {
    const auto m = indirizzo_del_membro.find(label);
    return m != indirizzo_del_membro.end() && contatti.contains(m->second);
  }
};

Fidati trusted_senders(qv::client::Client& motore, std::string_view group_id) {
  Fidati fidati;
  if (auto chat = chat_in_elenco(motore)) {
    for (const auto& c : *chat) {
      if (!c.richiesta) fidati.contatti.insert(c.peer);
    }
  }
  if (auto gruppi = client::groups(motore)) {
    for (const auto& g : *gruppi) {
      if (g.id != group_id) continue;
      for (const auto& m : g.members) fidati.indirizzo_del_membro.emplace(m.label, protocol::address_to_text(m.address));
      break;
    }
  }
  return fidati;
}

std::vector<varco::MessageView> group_page_views(const std::vector<client::GroupMessageRow>& pagina, RegistroMedia& registro,
                                                 std::string_view group_id, const Fidati& fidati) {
  std::vector<varco::MessageView> viste;
  viste.reserve(pagina.size());
  for (const auto& riga : pagina) {
    auto vista = varco::group_message_view(riga.row, riga.record);
    if (vista.allegato) {
      const auto media = media_of_group_row(riga);
      auto& allegato = *vista.allegato;
      allegato.media_id = media_id_of_group_message(registro, group_id, media);
      allegato.allegato_id = file_handle_of_group_message(registro, group_id, media);
      allegato.da_solo = loads_by_itself(allegato, media.allegato, media.outgoing || fidati.trusts(riga.record.sender));
    }
    viste.push_back(std::move(vista));
  }
  return viste;
}

}  // namespace

namespace comandi {

// Oldest first, going back from the cursor; a group that is still a request shows nothing.
protocol::json::Value qv_client_group_messages_before(const Contesto& contesto,
                                                      argomenti::qv_client_group_messages_before a) {
  auto* protezione = contesto.applicazione.stati.trova<Protezione>();
  if (protezione == nullptr) return error_reply("il nucleo non e' pronto");
  const auto adesso = a.nucleo.piattaforma.orologio->unix_ms();
  auto* finestre = contesto.applicazione.pc.finestre;
  return varco::reply_json_messages(
      run_group_body(a.nucleo, [&](MotoreAperto& aperto) -> Esito<std::vector<varco::MessageView>> {
        QV_TRY(const bool richiesta, group_is_richiesta(*aperto.client, a.group_id));
        if (richiesta) return std::vector<varco::MessageView>{};
        const auto fidati = trusted_senders(aperto.motore, a.group_id);
        const auto cursore = page_cursor<store::GroupCursor>(a.before_at_ms, a.before_id);
        // One call never unseals more than a page's worth of the history.
        const auto quanti = static_cast<std::uint32_t>(a.limit == 0 || a.limit > kPaginaPredefinita ? kPaginaPredefinita : a.limit);
        QV_TRY(auto pagina, dal_motore(client::group_messages_page(aperto.motore, a.group_id, cursore, quanti)));
        std::erase_if(pagina, [&](const client::GroupMessageRow& r) { return expired_row(r.row.expires_at, adesso); });
        for (const auto& riga : pagina) {
          (void)register_protected_of_group_message(a.registro, a.group_id, media_of_group_row(riga));
        }
        std::vector<varco::MessageView> viste;
        protezione->show_page_media([finestre](bool on) { return switch_main_window_capture(finestre, on); },
                                    [&] { viste = group_page_views(pagina, a.registro, a.group_id, fidati); });
        return viste;
      }));
}

}  // namespace comandi
}  // namespace qv::desktop
