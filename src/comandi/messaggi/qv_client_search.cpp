#include <set>
#include <string>

#include "comandi/corpo.hpp"
#include "comandi/risultati_della_ricerca.hpp"
#include "comandi/tabella.hpp"
#include "nucleo/nucleo.hpp"
#include "qv/client/facciata/gruppi.hpp"
#include "qv/client/facciata/storia.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/varco/viste_messaggi.hpp"
#include "viste/chiusura.hpp"

namespace qv::desktop::comandi {

// A closed chat's hits are left out without an error; each chat is checked once, at its
// first hit. The hits of groups still awaiting our acceptance are left out too.
protocol::json::Value qv_client_search(const Contesto&, argomenti::qv_client_search a) {
  return varco::reply_json_messages(
      run_client_body(a.nucleo, [&](qv::client::Client& client) -> Esito<std::vector<varco::MessageView>> {
        QV_TRY(auto risultati, dal_client(client::search_messages(client, a.query)));
        QV_TRY(auto gruppi, dal_client(client::groups(client)));
        std::set<std::string, std::less<>> in_richiesta;
        for (auto& g : gruppi) {
          if (g.richiesta_da) in_richiesta.insert(std::move(g.id));
        }
        ChiusureDellaChiamata chiusure(client, a.sblocchi);
        std::erase_if(risultati, [&](const store::StoredMessage& r) {
          return !r.group_id && chiusure.chiusa(r.message.peer);
        });
        return views_of_search_hits(risultati, a.nucleo.piattaforma.orologio->unix_ms(), in_richiesta);
      }));
}

}  // namespace qv::desktop::comandi
