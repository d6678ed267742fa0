#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/gruppi.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/varco/gruppi.hpp"

namespace qv::desktop::comandi {

// Requests, groups the user was taken out of and moved groups are all listed, each flagged.
protocol::json::Value qv_client_groups(const Contesto&, argomenti::qv_client_groups a) {
  return varco::reply_json_group_list(
      run_client_body(a.nucleo, [](qv::client::Client& client) -> Esito<std::vector<varco::GroupListItem>> {
        QV_TRY(auto gruppi, dal_client(client::groups(client)));
        std::vector<varco::GroupListItem> viste;
        for (const auto& g : gruppi) viste.push_back(varco::group_view(g));
        return viste;
      }));
}

}  // namespace qv::desktop::comandi
