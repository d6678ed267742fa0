/*
 * Reports the health of the name list: its version, its flags, the delegations concerned and one
 * summary flag drawn from them.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/salute_dell_elenco.hpp"

namespace qv::desktop::comandi {

// Neither the store nor the service is asked: only the list the network layer holds.
protocol::json::Value qv_client_salute_dell_elenco(const Contesto&, argomenti::qv_client_salute_dell_elenco a) {
  return with_client(a.nucleo, [](qv::client::Client& client) {
    const auto salute = qv::client::name_list_health(client);
    // Expired delegations, an expired list or a freeze each raise the flag. Delegations that are
    // only due for renewal do not: with one of those and nothing else, deleghe_da_rinnovare has an
    // entry and da_dire stays false.
    const bool da_dire = !salute.deleghe_scadute.empty() || salute.elenco_scaduto || salute.congelato;
    return ok_object(varco::Oggetto()
                         .u64("versione", salute.versione)
                         .flag("elenco_scaduto", salute.elenco_scaduto)
                         .flag("congelato", salute.congelato)
                         .texts("deleghe_scadute", salute.deleghe_scadute)
                         .texts("deleghe_da_rinnovare", salute.deleghe_da_rinnovare)
                         .flag("da_dire", da_dire));
  });
}

}  // namespace qv::desktop::comandi
