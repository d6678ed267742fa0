/*
 * Lists the saved drafts for the page, in the order the facade gives them. If the drafts cannot be
 * read, QV_TRY returns that error and no list is built.
 */
#include <algorithm>

#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/bozze.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/varco/viste_messaggi.hpp"
#include "viste/chiusura.hpp"

namespace qv::desktop::comandi {

// A draft of a closed chat is left out; group drafts are never checked.
protocol::json::Value qv_client_drafts(const Contesto&, argomenti::qv_client_drafts a) {
  return varco::reply_json_drafts(
      run_client_body(a.nucleo, [&](qv::client::Client& client) -> Esito<std::vector<varco::DraftItem>> {
        QV_TRY(auto bozze, dal_client(client::draft_list(client)));
        std::vector<varco::DraftItem> voci;
        voci.reserve(bozze.size());
        for (auto& b : bozze) {
          if (b.kind == "peer" && chat_is_closed(client, a.sblocchi, b.id)) continue;
          // A negative time becomes 0 before the cast, which would turn -1 into
          // 18446744073709551615.
          voci.push_back({std::move(b.kind), std::move(b.id), std::move(b.text), static_cast<std::uint64_t>(std::max<std::int64_t>(b.at_ms, 0))});
        }
        return voci;
      }));
}

}  // namespace qv::desktop::comandi
